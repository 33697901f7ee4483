// Bit count of the popcnt program: the processor's population-count instruction.
#include "platform/bitcount.h"

uint32_t PopCount(uint64_t b) { return PopCountHardware(b); }

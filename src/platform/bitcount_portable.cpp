// Bit count of the portable program: the parallel count, no popcnt instruction.
#include "platform/bitcount.h"

uint32_t PopCount(uint64_t b) { return PopCountPortable(b); }

// Millisecond clock: a wrapping unsigned 32-bit count from a monotonic source.
#pragma once
#include <cstdint>

uint32_t NowMs();
// Microseconds from a monotonic source, for measurements (not wrapping).
uint64_t NowUs();

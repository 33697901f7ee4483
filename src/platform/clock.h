// Millisecond clock: a wrapping unsigned 32-bit count from a monotonic source.
#pragma once
#include <cstdint>

uint32_t NowMs();

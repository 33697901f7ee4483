// Millisecond clock from CLOCK_MONOTONIC, truncated to 32 bits so that it wraps like a tick count.
#include "platform/clock.h"

#include <time.h>

uint32_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

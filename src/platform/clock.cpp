// Millisecond clock from CLOCK_MONOTONIC, counted from the first reading in this process and truncated
// to 32 bits so that it wraps like a tick count. Counting from process start (not from boot) keeps
// absolute limits such as the pondering stop time of 2,000,000,000 ms far ahead of the clock on
// machines that have been up for weeks. The count starts at 1,000,000 so that limits set to
// "now - 1000" early in the process still lie in the past.
#include "platform/clock.h"

#include <time.h>

namespace {

uint64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

constexpr uint64_t CLOCK_START_MS = 1000000;

}  // namespace

uint32_t NowMs() {
  static const uint64_t origin = MonotonicMs();
  return static_cast<uint32_t>(MonotonicMs() - origin + CLOCK_START_MS);
}

uint64_t NowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

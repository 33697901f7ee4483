// Parallel search. For now only the thread limit is kept; the helper pool and the split points
// come with the parallel search itself.
#include "search/parallel.h"

uint32_t thread_limit = 1;
std::atomic<uint32_t> started_helpers{0};
ExclusiveLock split_lock;
ConditionVariable work_available;
ConditionVariable helpers_done;

void ResizeHelpers(uint32_t count) { thread_limit = count + 1; }

// No helper thread is ever started yet, so there is no helper record to stop.
void StopHelpers() {}

// Parallel search: the helper-thread pool, the thread limit and the split-point lock and conditions.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/locks.h"

// The Threads option: the most threads that may search at once.
extern uint32_t thread_limit;
// Helper threads that have begun running.
extern std::atomic<uint32_t> started_helpers;

// Guards the split points and the thread masks; idle helpers sleep on work_available, an owner
// waiting for its helpers on helpers_done.
extern ExclusiveLock split_lock;
extern ConditionVariable work_available;
extern ConditionVariable helpers_done;

// Re-creates the helper pool for count = Threads - 1.
void ResizeHelpers(uint32_t count);
// Sets stop = 1 in the record of every started helper.
void StopHelpers();

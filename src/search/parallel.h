// The helper-thread pool: one thread and one record per helper, the pool's lock and condition,
// and the operations on every thread's record at once.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/locks.h"
#include "search/threaddata.h"

// The most threads that may search: the main search thread and MAX_THREADS - 1 helpers.
constexpr uint32_t MAX_THREADS = 1024;

// The Threads option: the threads that search, the main one included; starts as 1.
extern uint32_t thread_limit;
// Helper threads that have begun running.
extern std::atomic<uint32_t> started_helpers;
extern std::atomic<uint32_t> helpers_quit;
// One record per helper thread; helper k uses element k - 1.
extern ThreadData* HelperData;

// Guards what the helpers wait for (the search they are to take up, the pool's end); idle
// helpers sleep on work_available.
extern ExclusiveLock pool_lock;
extern ConditionVariable work_available;

// Zeroes the helpers' killers, counter moves and histories (ucinewgame, Clear Hash).
void ClearHelperOrdering();

// Re-creates the helper pool for count = Threads - 1 helpers (no search may run). Returns the
// helpers that run: fewer than count when the system gives no more threads or memory.
uint32_t ResizeHelpers(uint32_t count);
// Ends every helper thread and joins it (quit); the pool is empty afterwards.
void EndHelpers();
// Sets stop = 1 in the record of every started helper.
void StopHelpers();
// Sets stop = value in the main record and in every started helper's.
void SetStopAll(uint32_t value);
// The record of the thread with the given index.
ThreadData& ThreadRecord(uint32_t thread_index);

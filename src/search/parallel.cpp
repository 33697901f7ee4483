// The helper-thread pool: creating and ending the helpers, their routine, and the operations on
// every record at once.
#include "search/parallel.h"

#include <cstring>
#include <new>

#include "nnue/accumulator.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "search/lazysmp.h"

uint32_t thread_limit = 1;
std::atomic<uint32_t> started_helpers{0};
std::atomic<uint32_t> helpers_quit{0};
ThreadData* HelperData = nullptr;
ExclusiveLock pool_lock;
ConditionVariable work_available;

namespace {

// Everything a helper owns besides its record lives in arrays made with the pool, one element
// per helper: nothing of it is static, so that a pool of a thousand helpers costs only while it
// exists, and nothing is allocated once a search runs.
ThreadHandle** HelperThreads = nullptr;
nnue::AccumulatorStack* HelperAccumulators = nullptr;
OwnHistory* HelperHistories = nullptr;
uint32_t helper_count = 0;  // helper records and handles allocated

// Sleeps until a search waits for this helper, searches it, and so on until the pool ends.
void HelperMain(void* argument) {
  uint32_t k = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
  ThreadData& td = HelperData[k - 1];
  started_helpers.fetch_add(1);
  AcquireExclusive(pool_lock);
  uint32_t seen = 0;  // the last search this helper took up
  for (;;) {
    while (!helpers_quit.load(std::memory_order_relaxed) && !LazySearchWaiting(seen))
      SleepOnCondition(work_available, pool_lock);
    if (helpers_quit.load(std::memory_order_relaxed)) break;
    seen = TakeLazySearch(k);
    ReleaseExclusive(pool_lock);
    RunLazySearch(td);
    AcquireExclusive(pool_lock);
    LeaveLazySearch();
  }
  ReleaseExclusive(pool_lock);
}

// Releases the helpers' records and thread handles (every helper thread has ended).
void FreeHelperRecords() {
  delete[] HelperData;
  delete[] HelperAccumulators;
  delete[] HelperHistories;
  delete[] HelperThreads;
  HelperData = nullptr;
  HelperAccumulators = nullptr;
  HelperHistories = nullptr;
  HelperThreads = nullptr;
}

}  // namespace

uint64_t NodeCount() {
  uint64_t total = MainThread.nodes.load(std::memory_order_relaxed);
  uint32_t started = started_helpers.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < started && i < helper_count; ++i) total += HelperData[i].nodes.load(std::memory_order_relaxed);
  return total;
}

uint32_t SelDepth() {
  uint32_t deepest = MainThread.sel_depth.load(std::memory_order_relaxed);
  uint32_t started = started_helpers.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < started && i < helper_count; ++i) {
    uint32_t d = HelperData[i].sel_depth.load(std::memory_order_relaxed);
    if (d > deepest) deepest = d;
  }
  return deepest;
}

void ResetNodeCount(uint64_t value) {
  MainThread.nodes.store(value, std::memory_order_relaxed);
  MainThread.sel_depth.store(0, std::memory_order_relaxed);
  for (uint32_t i = 0; i < helper_count; ++i) {
    HelperData[i].nodes.store(0, std::memory_order_relaxed);
    HelperData[i].sel_depth.store(0, std::memory_order_relaxed);
  }
}

void ClearHelperOrdering() {
  for (uint32_t i = 0; i < helper_count; ++i) {
    std::memset(HelperData[i].killers, 0, sizeof HelperData[i].killers);
    std::memset(HelperData[i].counter_moves, 0, sizeof HelperData[i].counter_moves);
    ClearHistory(HelperHistories[i]);
  }
}

ThreadData& ThreadRecord(uint32_t thread_index) {
  return thread_index == 0 ? MainThread : HelperData[thread_index - 1];
}

void EndHelpers() {
  if (HelperThreads == nullptr) return;
  // Wake every sleeper under the lock so none misses the quit, then join them all (a helper
  // that had not begun yet sees the quit before it first sleeps).
  AcquireExclusive(pool_lock);
  helpers_quit.store(1);
  WakeAll(work_available);
  ReleaseExclusive(pool_lock);
  for (uint32_t i = 0; i < helper_count; ++i) CloseThread(HelperThreads[i]);
  delete[] HelperThreads;
  HelperThreads = nullptr;
  started_helpers.store(0);
  helpers_quit.store(0);
}

uint32_t ResizeHelpers(uint32_t count) {
  if (count > MAX_THREADS - 1) count = MAX_THREADS - 1;
  if (helper_count == count && started_helpers.load() == count) return count;

  EndHelpers();

  thread_limit = 1;
  FreeHelperRecords();
  helper_count = 0;
  if (count == 0) return 0;
  // Memory or threads the system does not give shrink the pool instead of ending the program:
  // records that do not fit are asked for again for half as many helpers, and threads that do
  // not start leave fewer helpers.
  for (;;) {
    HelperData = new (std::nothrow) ThreadData[count]();
    HelperAccumulators = new (std::nothrow) nnue::AccumulatorStack[count]();
    HelperHistories = new (std::nothrow) OwnHistory[count];
    HelperThreads = new (std::nothrow) ThreadHandle*[count];
    if (HelperData && HelperAccumulators && HelperHistories && HelperThreads) break;
    FreeHelperRecords();
    count /= 2;
    if (count == 0) return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ThreadData& td = HelperData[i];
    td.thread_index = i + 1;
    td.accumulators = &HelperAccumulators[i];
    ClearHistory(HelperHistories[i]);
    td.history = HistoryOf(HelperHistories[i]);
  }
  uint32_t started = 0;
  while (started < count) {
    ThreadHandle* thread = StartThread(HelperMain, reinterpret_cast<void*>(static_cast<uintptr_t>(started + 1)));
    if (!thread) break;
    HelperThreads[started++] = thread;
  }
  helper_count = started;
  thread_limit = started + 1;
  // The option is answered once every helper runs: the node counts sum the started ones.
  while (started_helpers.load() < started) SleepMs(1);
  return started;
}

void StopHelpers() {
  uint32_t started = started_helpers.load();
  for (uint32_t i = 0; i < started && i < helper_count; ++i) HelperData[i].stop.store(1);
}

void SetStopAll(uint32_t value) {
  MainThread.stop.store(value);
  uint32_t started = started_helpers.load();
  for (uint32_t i = 0; i < started && i < helper_count; ++i) HelperData[i].stop.store(value);
}

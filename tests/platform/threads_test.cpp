// Threads with a timed wait, the exclusive lock with its conditions, and the recursive mutex.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"
#include "platform/locks.h"
#include "platform/threads.h"

namespace {

std::atomic<int> release_worker{0};
std::atomic<int> worker_runs{0};

void WorkerUntilReleased(void* argument) {
  while (!release_worker.load()) SleepMs(1);
  worker_runs.fetch_add(*static_cast<int*>(argument));
}

TEST(Threads, TimedWaitTimesOutWhileRunningAndSucceedsAfterTheEnd) {
  release_worker = 0;
  worker_runs = 0;
  int add = 5;
  ThreadHandle* thread = StartThread(WorkerUntilReleased, &add);
  uint32_t start = NowMs();
  EXPECT_FALSE(WaitThread(thread, 100));
  uint32_t waited = NowMs() - start;
  EXPECT_GE(waited, 95u) << "the wait returned before its time-out";
  EXPECT_EQ(worker_runs.load(), 0);

  release_worker = 1;
  EXPECT_TRUE(WaitThread(thread, 5000));
  EXPECT_EQ(worker_runs.load(), 5) << "the routine did not get its argument";
  // A second wait on an ended thread returns at once.
  EXPECT_TRUE(WaitThread(thread, 0));
  CloseThread(thread);
}

TEST(Threads, WaitForeverAndCloseJoin) {
  release_worker = 1;
  worker_runs = 0;
  int add = 1;
  ThreadHandle* a = StartThread(WorkerUntilReleased, &add);
  ThreadHandle* b = StartThread(WorkerUntilReleased, &add);
  EXPECT_TRUE(WaitThread(a, WAIT_FOREVER));
  CloseThread(a);
  CloseThread(b);  // closes after waiting for the end
  EXPECT_EQ(worker_runs.load(), 2);
}

TEST(Threads, SleepLastsAtLeastItsTime) {
  uint32_t start = NowMs();
  SleepMs(30);
  EXPECT_GE(NowMs() - start, 29u);
}

// A queue of one counter guarded by the exclusive lock: waiters sleep on one condition until
// work is posted, and report back on the other.
struct Board {
  ExclusiveLock lock;
  ConditionVariable work_posted;
  ConditionVariable work_taken;
  int work = 0;
  int taken = 0;
  bool quit = false;
};

void Consumer(void* argument) {
  auto& board = *static_cast<Board*>(argument);
  AcquireExclusive(board.lock);
  for (;;) {
    while (board.work == 0 && !board.quit) SleepOnCondition(board.work_posted, board.lock);
    if (board.work == 0 && board.quit) break;
    --board.work;
    ++board.taken;
    WakeAll(board.work_taken);
  }
  ReleaseExclusive(board.lock);
}

TEST(Locks, ConditionsHandWorkToSleepingThreads) {
  Board board;
  ThreadHandle* consumers[3];
  for (auto& c : consumers) c = StartThread(Consumer, &board);

  // WakeOne: each posted item is taken by some consumer.
  for (int i = 1; i <= 20; ++i) {
    AcquireExclusive(board.lock);
    ++board.work;
    WakeOne(board.work_posted);
    while (board.taken < i) SleepOnCondition(board.work_taken, board.lock);
    ReleaseExclusive(board.lock);
  }
  // WakeAll: a batch is shared out, then every consumer is told to end.
  AcquireExclusive(board.lock);
  board.work += 30;
  WakeAll(board.work_posted);
  while (board.taken < 50) SleepOnCondition(board.work_taken, board.lock);
  board.quit = true;
  WakeAll(board.work_posted);
  ReleaseExclusive(board.lock);

  for (auto* c : consumers) {
    EXPECT_TRUE(WaitThread(c, 5000)) << "a consumer did not wake for the end";
    CloseThread(c);
  }
  EXPECT_EQ(board.taken, 50);
  EXPECT_EQ(board.work, 0);
}

RecursiveMutex counter_mutex;
int guarded_counter = 0;

void AddTwiceNested(void*) {
  for (int i = 0; i < 10000; ++i) {
    AcquireMutex(counter_mutex);
    AcquireMutex(counter_mutex);  // the owner may take it again
    ++guarded_counter;
    ReleaseMutex(counter_mutex);
    ++guarded_counter;
    ReleaseMutex(counter_mutex);
  }
}

TEST(Locks, RecursiveMutexNestsAndExcludes) {
  guarded_counter = 0;
  ThreadHandle* a = StartThread(AddTwiceNested, nullptr);
  ThreadHandle* b = StartThread(AddTwiceNested, nullptr);
  CloseThread(a);
  CloseThread(b);
  EXPECT_EQ(guarded_counter, 40000);
}

}  // namespace

// Threads over POSIX threads: an end flag under a mutex and condition variable gives the timed
// wait. A thread the system cannot give is a null handle, never an abort.
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

// StartThread allocates one record shared by the new thread and its owner: ThreadEntry runs the
// routine from it and marks the end, and WaitThread watches for that mark. Waiting frees nothing,
// so a started handle still needs one CloseThread, after which it is invalid.
struct ThreadHandle {
  pthread_t thread;
  void (*routine)(void*);
  void* argument;
  std::mutex lock;
  std::condition_variable ended_signal;
  bool ended = false;
};

namespace {

void* ThreadEntry(void* raw) {
  auto* handle = static_cast<ThreadHandle*>(raw);
  handle->routine(handle->argument);
  // Taken before the flag changes, so a waiter cannot find it false and then miss the
  // notification.
  std::lock_guard<std::mutex> guard(handle->lock);
  handle->ended = true;
  handle->ended_signal.notify_all();
  return nullptr;
}

}  // namespace

ThreadHandle* StartThread(void (*routine)(void*), void* argument) {
  auto* handle = new (std::nothrow) ThreadHandle;
  if (!handle) return nullptr;
  handle->routine = routine;
  handle->argument = argument;
  if (pthread_create(&handle->thread, nullptr, ThreadEntry, handle) != 0) {
    delete handle;
    return nullptr;
  }
  return handle;
}

bool WaitThread(ThreadHandle* thread, uint32_t timeout_ms) {
  std::unique_lock<std::mutex> guard(thread->lock);
  if (timeout_ms == WAIT_FOREVER) {
    thread->ended_signal.wait(guard, [thread] { return thread->ended; });
    return true;
  }
  // Returns the flag as it stands at the deadline; a timeout of 0 just polls.
  return thread->ended_signal.wait_for(guard, std::chrono::milliseconds(timeout_ms), [thread] { return thread->ended; });
}

void CloseThread(ThreadHandle* thread) {
  // ThreadEntry may still be unlocking the mutex after a wait has returned true, so the join must
  // precede the delete.
  pthread_join(thread->thread, nullptr);
  delete thread;
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void YieldThread() { std::this_thread::yield(); }

int AvailableProcessors() {
  cpu_set_t set;
  // Fails where the kernel's mask is larger than cpu_set_t; the online count then serves.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

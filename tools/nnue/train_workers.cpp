// Worker threads of the trainer.
#include "nnue/train_workers.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace nnue {

namespace {

// Hands one job at a time to a fixed set of threads and takes part in it on the calling thread.
// Run stores the job and the count of outstanding workers, then moves the generation on, which
// releases them; the last worker to finish wakes the caller. Both sides spin briefly before they
// sleep. Calls to Run must not overlap, as they share these fields.
constexpr int SPIN_ROUNDS = 20000;

inline void Pause() {
#if defined(__x86_64__)
  _mm_pause();
#endif
}

}  // namespace

WorkerPool::WorkerPool(int count) : threads(count < 1 ? 1 : count) {
  for (int t = 1; t < threads; ++t) workers_.emplace_back([this, t] { Loop(t); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_release);
  }
  start_.notify_all();
  for (std::thread& w : workers_) w.join();
}

void WorkerPool::Run(const std::function<void(int)>& job) {
  job_ = &job;
  // Relaxed is enough: the release increment of generation_ below publishes this count and job_.
  running_.store(threads - 1, std::memory_order_relaxed);
  {
    // Under the lock, so a worker that found no new generation and is going to sleep sees it.
    std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1, std::memory_order_release);
  }
  start_.notify_all();
  job(0);
  for (int i = 0; i < SPIN_ROUNDS && running_.load(std::memory_order_acquire) != 0; ++i) Pause();
  if (running_.load(std::memory_order_acquire) != 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return running_.load(std::memory_order_acquire) == 0; });
  }
}

void WorkerPool::Loop(int index) {
  uint64_t seen = 0;
  for (;;) {
    for (int i = 0; i < SPIN_ROUNDS && generation_.load(std::memory_order_acquire) == seen; ++i) Pause();
    if (generation_.load(std::memory_order_acquire) == seen) {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return generation_.load(std::memory_order_acquire) != seen; });
    }
    seen = generation_.load(std::memory_order_acquire);
    if (quit_.load(std::memory_order_acquire)) return;
    (*job_)(index);
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // The lock keeps this wake-up from falling between the caller's check of running_ and its
      // sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
  }
}

}  // namespace nnue

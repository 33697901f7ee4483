// A fixed set of worker threads that run one job on every thread and wait for all of them.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nnue {

struct WorkerPool {
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Calls job(t) for every t in [0, threads), job(0) on the calling thread, and returns once
  // all calls have returned.
  void Run(const std::function<void(int)>& job);

  int threads;

 private:
  void Loop(int index);

  std::vector<std::thread> workers_;
  // A training step runs two jobs a few milliseconds long, back to back: the threads spin a
  // little before they sleep, since waking a sleeping thread can take a scheduler tick.
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> running_{0};
  std::atomic<bool> quit_{false};
  const std::function<void(int)>* job_ = nullptr;
  std::mutex mutex_;
  std::condition_variable start_, done_;
};

}  // namespace nnue

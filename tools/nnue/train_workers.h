// A fixed set of worker threads that run one job on every thread and wait for all of them.
#pragma once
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
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<void(int)>* job_ = nullptr;
  uint64_t generation_ = 0;
  int running_ = 0;
  bool quit_ = false;
};

}  // namespace nnue

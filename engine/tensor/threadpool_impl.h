// The thread pool and the barrier the kernels of one job synchronise with.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "tensor/threadpool.h"

namespace vt {

// Spin-then-sleep barrier for the nth threads of one job.
class Barrier {
 public:
  void wait(int nth);

 private:
  std::atomic<int> count_{0};
  std::atomic<uint32_t> gen_{0};
};

class ThreadPool {
 public:
  explicit ThreadPool(const ThreadPoolParams& params);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int n_threads() const { return n_threads_; }
  // Calls fn(ith, nth) for ith in [0, nth) (nth capped to the pool size), the caller being
  // thread 0; returns when every call has returned. One job at a time.
  void run(int nth, const std::function<void(int ith, int nth)>& fn);

 private:
  void worker(std::stop_token stop, int index);

  int n_threads_;
  unsigned poll_;
  const std::function<void(int, int)>* job_ = nullptr;
  int job_nth_ = 0;
  std::atomic<uint32_t> gen_{0};
  std::atomic<int> pending_{0};
  std::vector<std::jthread> workers_;
};

}  // namespace vt

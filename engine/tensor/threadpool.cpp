// Worker threads that spin briefly between jobs and then sleep.
#include <chrono>

#include "tensor/threadpool_impl.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VT_PAUSE() _mm_pause()
#else
#define VT_PAUSE() ((void)0)
#endif

namespace vt {
namespace {

// Spins until `pred` holds or `spin_us` passed; true when it holds.
template <typename Pred>
bool spin_until(Pred pred, int64_t spin_us) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(spin_us);
  for (int i = 0;; ++i) {
    if (pred()) return true;
    VT_PAUSE();
    if ((i & 255) == 255 && std::chrono::steady_clock::now() > end) return false;
  }
}

}  // namespace

void Barrier::wait(int nth) {
  if (nth <= 1) return;
  const uint32_t gen = gen_.load(std::memory_order_acquire);
  if (count_.fetch_add(1, std::memory_order_acq_rel) == nth - 1) {
    count_.store(0, std::memory_order_relaxed);
    gen_.fetch_add(1, std::memory_order_release);
    gen_.notify_all();
    return;
  }
  if (spin_until([&] { return gen_.load(std::memory_order_acquire) != gen; }, 200)) return;
  while (gen_.load(std::memory_order_acquire) == gen) gen_.wait(gen, std::memory_order_acquire);
}

ThreadPool::ThreadPool(const ThreadPoolParams& params)
    : n_threads_(params.n_threads < 1 ? 1 : params.n_threads), poll_(params.poll > 100 ? 100 : params.poll) {
  for (int i = 1; i < n_threads_; ++i)
    workers_.emplace_back([this, i](std::stop_token stop) { worker(stop, i); });
}

ThreadPool::~ThreadPool() {
  for (auto& w : workers_) w.request_stop();
  gen_.fetch_add(1, std::memory_order_release);
  gen_.notify_all();
  workers_.clear();  // joins
}

void ThreadPool::run(int nth, const std::function<void(int, int)>& fn) {
  if (nth > n_threads_) nth = n_threads_;
  if (nth < 1) nth = 1;
  if (nth == 1) {
    fn(0, 1);
    return;
  }
  job_ = &fn;
  job_nth_ = nth;
  pending_.store(n_threads_ - 1, std::memory_order_relaxed);
  gen_.fetch_add(1, std::memory_order_release);
  gen_.notify_all();
  fn(0, nth);
  if (!spin_until([&] { return pending_.load(std::memory_order_acquire) == 0; }, 1000)) {
    for (int p = pending_.load(std::memory_order_acquire); p != 0; p = pending_.load(std::memory_order_acquire))
      pending_.wait(p, std::memory_order_acquire);
  }
}

void ThreadPool::worker(std::stop_token stop, int index) {
  uint32_t seen = 0;
  const int64_t spin_us = static_cast<int64_t>(poll_) * 20;
  for (;;) {
    if (!spin_until([&] { return gen_.load(std::memory_order_acquire) != seen; }, spin_us)) {
      while (gen_.load(std::memory_order_acquire) == seen) gen_.wait(seen, std::memory_order_acquire);
    }
    seen = gen_.load(std::memory_order_acquire);
    if (stop.stop_requested()) return;
    if (index < job_nth_) (*job_)(index, job_nth_);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
  }
}

ThreadPoolParams threadpool_params_default(int n_threads) {
  ThreadPoolParams p;
  p.n_threads = n_threads;
  return p;
}

ThreadPool* threadpool_new(const ThreadPoolParams* params) {
  if (!params || params->n_threads < 1) return nullptr;
  return new ThreadPool(*params);
}

void threadpool_free(ThreadPool* pool) { delete pool; }

int threadpool_n_threads(const ThreadPool* pool) { return pool ? pool->n_threads() : 0; }

}  // namespace vt

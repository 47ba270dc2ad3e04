// Intra-op parallelism: the kernels of a run share the thread pool of the session that runs them.
// A run installs its pool on the calling thread for its duration; kernels split loops with
// parallel_for, which stays on the calling thread for work below its grain and inside a worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vt {
class ThreadPool;
}

namespace vonnx::detail {

void parallel_for(int64_t n, int64_t grain, const std::function<void(int64_t begin, int64_t end)>& fn);

// The workers of one session: `threads` threads including the caller's; none for one thread.
class IntraOpPool {
 public:
  explicit IntraOpPool(int threads);
  ~IntraOpPool();
  IntraOpPool(const IntraOpPool&) = delete;
  IntraOpPool& operator=(const IntraOpPool&) = delete;

  int threads() const { return threads_; }

 private:
  friend void parallel_for(int64_t n, int64_t grain, const std::function<void(int64_t, int64_t)>& fn);
  int threads_;
  std::unique_ptr<vt::ThreadPool> pool_;
};

// Makes `pool` (which may be null) the pool of this thread's kernels until destroyed.
class PoolScope {
 public:
  explicit PoolScope(IntraOpPool* pool);
  ~PoolScope();
  PoolScope(const PoolScope&) = delete;
  PoolScope& operator=(const PoolScope&) = delete;

 private:
  IntraOpPool* previous_;
};

// Threads the current kernel may use (1 without a pool and inside a parallel_for).
int intra_op_threads();

// Calls fn(begin, end) over disjoint ranges covering [0, n), each of at least `grain` items
// where n allows, on up to intra_op_threads() threads (a thread may take several ranges);
// returns when all have returned. fn must not throw.
void parallel_for(int64_t n, int64_t grain, const std::function<void(int64_t begin, int64_t end)>& fn);

}  // namespace vonnx::detail

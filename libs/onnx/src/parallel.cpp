// The session pools on the tensor layer's worker pool, and the loop splitting of the kernels.
#include "parallel.h"

#include <algorithm>
#include <atomic>

#include "tensor/threadpool_impl.h"

namespace vonnx::detail {
namespace {

thread_local IntraOpPool* t_pool = nullptr;
constexpr int64_t kChunksPerThread = 2;

}  // namespace

IntraOpPool::IntraOpPool(int threads) : threads_(std::max(threads, 1)) {
  if (threads_ > 1) pool_ = std::make_unique<vt::ThreadPool>(vt::threadpool_params_default(threads_));
}

IntraOpPool::~IntraOpPool() = default;

PoolScope::PoolScope(IntraOpPool* pool) : previous_(t_pool) { t_pool = pool; }
PoolScope::~PoolScope() { t_pool = previous_; }

int intra_op_threads() { return t_pool ? t_pool->threads() : 1; }

void parallel_for(int64_t n, int64_t grain, const std::function<void(int64_t, int64_t)>& fn) {
  if (n <= 0) return;
  const int64_t most = n / std::max<int64_t>(grain, 1);  // chunks of at least `grain`
  const int threads = intra_op_threads();
  if (threads <= 1 || most <= 1) {
    fn(0, n);
    return;
  }
  // A few chunks per thread, taken from a counter by whichever threads are running: a worker
  // that starts late (or is slowed by another process) leaves its share to the others.
  const int64_t chunks = std::min<int64_t>(most, int64_t{threads} * kChunksPerThread);
  std::atomic<int64_t> next{0};
  IntraOpPool* pool = t_pool;
  t_pool = nullptr;  // the pool runs one job at a time: nested loops stay on their thread
  pool->pool_->run_shared([&](int) {
    for (int64_t c = next.fetch_add(1, std::memory_order_relaxed); c < chunks;
         c = next.fetch_add(1, std::memory_order_relaxed)) {
      fn(n * c / chunks, n * (c + 1) / chunks);
    }
  });
  t_pool = pool;
}

}  // namespace vonnx::detail

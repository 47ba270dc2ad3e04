// The session pools on the tensor layer's worker pool, and the loop splitting of the kernels.
#include "parallel.h"

#include <algorithm>

#include "tensor/threadpool_impl.h"

namespace vonnx::detail {
namespace {

thread_local IntraOpPool* t_pool = nullptr;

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
  const int64_t chunks = std::min<int64_t>(intra_op_threads(), n / std::max<int64_t>(grain, 1));
  if (chunks <= 1) {
    fn(0, n);
    return;
  }
  IntraOpPool* pool = t_pool;
  t_pool = nullptr;  // the pool runs one job at a time: nested loops stay on their thread
  pool->pool_->run(static_cast<int>(chunks), [&](int ith, int nth) {
    const int64_t begin = n * ith / nth, end = n * (ith + 1) / nth;
    if (begin < end) fn(begin, end);
  });
  t_pool = pool;
}

}  // namespace vonnx::detail

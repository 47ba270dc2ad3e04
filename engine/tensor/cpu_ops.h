// The CPU kernels: one function per operation, called on every thread of a job with its index.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tensor/blas_threads.h"
#include "tensor/tensor.h"
#include "tensor/threadpool_impl.h"

namespace vt {

struct ComputeParams {
  int ith = 0;
  int nth = 1;
  char* wdata = nullptr;  // scratch of work_size(node, nth) bytes shared by the job's threads
  Relay* relay = nullptr;  // the steps of the job; null for a node computed by one thread alone
  // False once the node was finished by other threads while this one waited at a sync.
  mutable bool in_step = true;
  std::atomic<bool>* failed = nullptr;  // set (with a logged line) when a node cannot be computed
  // The first node after which every thread stops; threads read it only after the node's barrier,
  // and it is only ever lowered to the node being computed, so all threads stop at the same node.
  std::atomic<int>* stop = nullptr;
  int node = 0;
  // Work counters of this node, kPhases of them, zero when the node starts: threads take chunks
  // of work from them so that an early thread takes the next block and a thread slowed by another
  // process (or late to start) does less of it. A kernel whose work comes in steps separated by
  // sync() gives each step its own counter.
  // After them come kShares counters of next_own_chunk's shares.
  static constexpr int kPhases = 3;
  static constexpr int kShares = 16;
  static constexpr int kCounters = kPhases + kShares;
  std::atomic<int64_t>* counter = nullptr;
  // OpenBLAS runs single-threaded (blas_single_threaded() of the computing caller's thread).
  bool blas_single = true;

  // The next chunk [lo, hi) of n items taken `chunk` at a time; false when none is left.
  bool next_chunk(int64_t n, int64_t chunk, int64_t* lo, int64_t* hi, int phase = 0) const {
    *lo = counter[phase].fetch_add(chunk, std::memory_order_relaxed);
    *hi = *lo + chunk < n ? *lo + chunk : n;
    return *lo < n;
  }

  // Where a thread is in next_own_chunk's shares.
  struct ShareCursor {
    int share = -1;  // the share it takes from; -1 before its first chunk
    int left = 0;    // shares it has not yet found empty, that one included
  };
  // As next_chunk, for one loop of a node: the n items are cut into min(nth, kShares) contiguous
  // shares, and a thread takes chunks from the front of share ith % shares, then from the back of
  // the others in turn (an early thread finishes the share of a late one). So a thread reads the
  // same part of the data every time a node of this shape runs and, while nobody is late, finds
  // it in the caches of its core; with one counter for all, the parts would go to different threads every time.
  // A share's counter holds the items taken from its front in the low 32 bits and those taken
  // from its back in the high ones; a share too long for that is taken from the front by all.
  bool next_own_chunk(int64_t n, int64_t chunk, ShareCursor* cur, int64_t* lo, int64_t* hi) const {
    const int shares = nth < kShares ? nth : kShares;
    const int64_t per = (n + shares - 1) / shares;
    const bool two_ended = per < (int64_t{1} << 30) && chunk < (int64_t{1} << 24);
    if (cur->share < 0) {
      cur->share = ith % shares;
      cur->left = shares;
    }
    for (; cur->left > 0; --cur->left, cur->share = (cur->share + 1) % shares) {
      const int64_t start = cur->share * per, end = start + per < n ? start + per : n;
      const bool own = cur->left == shares;
      const int64_t taken = counter[kPhases + cur->share].fetch_add(own || !two_ended ? chunk : chunk << 32,
                                                                   std::memory_order_relaxed);
      const int64_t front = two_ended ? taken & 0xffffffff : taken, back = two_ended ? taken >> 32 : 0;
      if (start + front >= end - back) continue;
      if (own || !two_ended) {
        *lo = start + front;
        *hi = *lo + chunk < end - back ? *lo + chunk : end - back;
      } else {
        *hi = end - back;
        *lo = *hi - chunk > start + front ? *hi - chunk : start + front;
      }
      return true;
    }
    return false;
  }

  // Calls f(lo, hi) for chunks that together cover [0, n), each taken by whichever thread of the
  // job asks first; `per_thread` chunks per thread, so that early threads take the blocks of late
  // ones (fewer for kernels whose memory access favours long runs).
  template <typename F>
  void for_chunks(int64_t n, F&& f, int phase = 0, int per_thread = 4) const {
    if (nth == 1) {
      if (n > 0) f(int64_t{0}, n);
      return;
    }
    const int64_t per = n / (int64_t{nth} * per_thread);
    const int64_t chunk = per > 1 ? per : 1;
    int64_t lo, hi;
    while (next_chunk(n, chunk, &lo, &hi, phase)) f(lo, hi);
  }

  // Waits until the work before it is done (by whichever threads took it) and goes on to the
  // node's next part. False when the others finished the node meanwhile: the kernel then returns
  // at once and touches nothing more of the node.
  [[nodiscard]] bool sync() const {
    if (relay) in_step = relay->next_part();
    return in_step;
  }
  // Stops the job after the current node.
  void stop_after_node() const {
    int cur = stop->load();
    while (node < cur && !stop->compare_exchange_weak(cur, node)) {
    }
  }
  // Logs the failure once per job, marks it and stops the job after the current node.
  void fail(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};

// Scratch bytes a node needs when computed by nth threads.
size_t work_size(const Tensor* node, int nth);
// Computes one node (views compute nothing).
void compute_forward(const ComputeParams& p, Tensor* node);

// Row (i1, i2, i3) of a tensor in host memory.
inline char* row_ptr(const Tensor* t, int64_t i1, int64_t i2, int64_t i3) {
  return static_cast<char*>(t->data) + i1 * t->nb[1] + i2 * t->nb[2] + i3 * t->nb[3];
}

// Reads element i0 of a row as F32 (F32, F16, BF16); writes likewise.
float load_elem(Type type, const char* row, size_t nb0, int64_t i0);
void store_elem(Type type, char* row, size_t nb0, int64_t i0, float v);
// n elements of the row of t that starts at `row`, as F32, whatever t's element stride (F32, F16,
// BF16); rows of quantised types are contiguous.
void row_elems_to_f32(const Tensor* t, const char* row, float* out, int64_t n);

void forward_copy(const ComputeParams& p, Tensor* dst);      // cont, cpy, cast
void forward_get_rows(const ComputeParams& p, Tensor* dst);
void forward_set_rows(const ComputeParams& p, Tensor* dst);
void forward_concat(const ComputeParams& p, Tensor* dst);
void forward_pad(const ComputeParams& p, Tensor* dst);
void forward_fill(const ComputeParams& p, Tensor* dst);
void forward_repeat(const ComputeParams& p, Tensor* dst);
void forward_argmax(const ComputeParams& p, Tensor* dst);
void forward_binary(const ComputeParams& p, Tensor* dst);   // add, mul
void forward_unary(const ComputeParams& p, Tensor* dst);    // scale, log, exp, sqrt, relu, silu, sigmoid, tanh, gelu_erf
void forward_glu(const ComputeParams& p, Tensor* dst);
void forward_norm(const ComputeParams& p, Tensor* dst);     // norm, rms_norm
void forward_group_norm(const ComputeParams& p, Tensor* dst);
void forward_soft_max(const ComputeParams& p, Tensor* dst);  // soft_max, log_soft_max
void forward_rope(const ComputeParams& p, Tensor* dst);
void forward_im2col(const ComputeParams& p, Tensor* dst);
void forward_conv_2d_direct(const ComputeParams& p, Tensor* dst);
size_t conv_2d_direct_work_size(const Tensor* dst, int nth);
void forward_conv_2d_dw(const ComputeParams& p, Tensor* dst);
void forward_mul_mat(const ComputeParams& p, Tensor* dst);
size_t mul_mat_work_size(const Tensor* dst, int nth);
void forward_flash_attn(const ComputeParams& p, Tensor* dst);
size_t flash_attn_work_size(const Tensor* dst, int nth);

// The slope of head h for per-head linear biases (1 when max_bias is 0).
float alibi_slope(float max_bias, int64_t n_head, int64_t h);

}  // namespace vt

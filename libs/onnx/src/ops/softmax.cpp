// Softmax and LogSoftmax along one axis (before operator set 13: over the input flattened to two
// dimensions at the axis).
#include <cmath>
#include <cstring>

#include "../fuse.h"
#include "../parallel.h"
#include "tensor/vec.h"
#include "util.h"

namespace vonnx::detail {
namespace {

// The largest of n floats, in two vectors of eight lanes (a running maximum in one scalar waits
// for each comparison before the next). NaNs are passed over, as by a plain comparison.
[[gnu::always_inline]] inline float row_max(const float* x, int64_t n) {
  using Floats8 = float __attribute__((vector_size(32)));
  Floats8 a = {-INFINITY, -INFINITY, -INFINITY, -INFINITY, -INFINITY, -INFINITY, -INFINITY, -INFINITY};
  Floats8 b = a;
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Floats8 u, v;
    std::memcpy(&u, x + i, sizeof u);
    std::memcpy(&v, x + i + 8, sizeof v);
    a = u > a ? u : a;
    b = v > b ? v : b;
  }
  float top = -INFINITY;
  for (; i < n; ++i) top = x[i] > top ? x[i] : top;
  for (int j = 0; j < 8; ++j) {
    top = a[j] > top ? a[j] : top;
    top = b[j] > top ? b[j] : top;
  }
  return top;
}

}  // namespace

// In 256-bit vectors where the processor has them (the same operations as the narrower form).
VONNX_ROW_KERNEL_CLONES void softmax_rows(int64_t o0, int64_t o1, int64_t n,
                                          const float* src, float* dst, bool log) {
  for (int64_t o = o0; o < o1; ++o) {
    const float* row = src + o * n;
    float* res = dst + o * n;
    const float top = row_max(row, n);
    if (res != row) std::copy(row, row + n, res);
    const float sum = vt::exp_shifted_sum(res, n, top);
    if (log) {
      const float shift = top + std::log(sum);
      for (int64_t k = 0; k < n; ++k) res[k] = row[k] - shift;
    } else {
      const float scale = 1.0f / sum;
      for (int64_t k = 0; k < n; ++k) res[k] *= scale;
    }
  }
}

namespace {

template <bool kLog> Status softmax(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  if (x.type() != ElementType::Float) return fail("expected a float tensor, got " + type_name(x.type()));
  const auto rank = static_cast<int64_t>(x.rank());
  const bool legacy = ctx.opset() < 13;
  auto axis = normalize_axis(ctx.node.attr_int("axis", legacy ? 1 : -1), std::max<int64_t>(rank, 1));
  if (!axis) return std::unexpected(axis.error());
  const auto a = static_cast<size_t>(*axis);
  // Rows of n elements spaced `stride` apart: outer × inner rows in all.
  const int64_t outer = span_size(x.shape(), 0, a);
  const int64_t n = legacy ? span_size(x.shape(), a, x.rank()) : (x.rank() ? x.shape()[a] : 1);
  const int64_t inner = legacy ? 1 : span_size(x.shape(), a + 1, x.rank());
  Tensor out = Tensor::uninitialized(ElementType::Float, x.shape());
  const float* src = x.data<float>();
  float* dst = out.mutable_data<float>();
  if (inner == 1) {  // contiguous rows: the vector exponential, summed in eight float lanes
    parallel_for(outer, std::max<int64_t>(4096 / std::max<int64_t>(n, 1), 1),
                 [&](int64_t o0, int64_t o1) { softmax_rows(o0, o1, n, src, dst, kLog); });
    ctx.out[0] = std::move(out);
    return {};
  }
  for (int64_t o = 0; o < outer; ++o) {
    for (int64_t i = 0; i < inner; ++i) {
      const float* row = src + o * n * inner + i;
      float* res = dst + o * n * inner + i;
      float top = -INFINITY;
      for (int64_t k = 0; k < n; ++k) top = std::max(top, row[k * inner]);
      double sum = 0;
      for (int64_t k = 0; k < n; ++k) {
        const float e = std::exp(row[k * inner] - top);
        res[k * inner] = e;
        sum += e;
      }
      if constexpr (kLog) {
        const auto log_sum = static_cast<float>(std::log(sum));
        for (int64_t k = 0; k < n; ++k) res[k * inner] = row[k * inner] - top - log_sum;
      } else {
        const auto scale = static_cast<float>(1.0 / sum);
        for (int64_t k = 0; k < n; ++k) res[k * inner] *= scale;
      }
    }
  }
  ctx.out[0] = std::move(out);
  return {};
}

constexpr OpEntry kOps[] = {
    {"", "Softmax", softmax<false>, 1, true},
    {"", "LogSoftmax", softmax<true>, 1, true},
};

}  // namespace

std::span<const OpEntry> softmax_ops() { return kOps; }

}  // namespace vonnx::detail

// Reductions over a set of axes (ReduceSum, ReduceMean, ReduceMax, and ArgMax), on one kernel that
// walks the kept and the reduced dimensions separately.
#include <cmath>
#include <limits>

#include "../parallel.h"
#include "broadcast.h"
#include "util.h"

namespace vonnx::detail {
namespace {

enum class Reduce { Sum, Mean, Max };

// Visits every combination of indices over `dims`, calling f(offset) with the offset given by strides.
template <class T> bool is_nan(T v) {
  if constexpr (std::is_floating_point_v<T>) return std::isnan(v);
  else return false;
}

template <class F> void walk(const std::vector<int64_t>& dims, const std::vector<int64_t>& strides, F&& f) {
  for (int64_t d : dims) {
    if (d == 0) return;
  }
  std::vector<int64_t> idx(dims.size(), 0);
  int64_t off = 0;
  while (true) {
    f(off);
    size_t d = dims.size();
    while (d-- > 0) {
      off += strides[d];
      if (++idx[d] < dims[d]) break;
      off -= strides[d] * dims[d];
      idx[d] = 0;
    }
    if (d == static_cast<size_t>(-1)) return;
  }
}

struct Layout {
  Shape out_shape;
  std::vector<int64_t> kept_dims, kept_strides, reduced_dims, reduced_strides;
  int64_t reduced_count = 1;
};

Result<Layout> layout(const Shape& shape, std::vector<int64_t> axes, bool keepdims) {
  const auto rank = static_cast<int64_t>(shape.size());
  std::vector<bool> reduce(shape.size(), axes.empty());
  for (int64_t a : axes) {
    auto n = normalize_axis(a, rank);
    if (!n) return std::unexpected(n.error());
    reduce[static_cast<size_t>(*n)] = true;
  }
  Layout l;
  const auto strides = strides_of(shape);
  for (size_t d = 0; d < shape.size(); ++d) {
    if (reduce[d]) {
      l.reduced_dims.push_back(shape[d]);
      l.reduced_strides.push_back(strides[d]);
      l.reduced_count *= shape[d];
      if (keepdims) l.out_shape.push_back(1);
    } else {
      l.kept_dims.push_back(shape[d]);
      l.kept_strides.push_back(strides[d]);
      l.out_shape.push_back(shape[d]);
    }
  }
  return l;
}

Result<std::vector<int64_t>> reduction_axes(const KernelContext& ctx, bool axes_input) {
  if (axes_input) {
    if (const Tensor* t = ctx.input(1)) return int_values(*t);
    return std::vector<int64_t>{};
  }
  if (const auto* a = ctx.node.attr_ints("axes")) return *a;
  return std::vector<int64_t>{};
}

// The double sum of n contiguous floats in eight running sums (one vector register's worth of
// doubles twice), added together at the end.
VONNX_ROW_KERNEL_CLONES double contiguous_sum(const float* x, int64_t n) {
  double acc[8] = {};
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int j = 0; j < 8; ++j) acc[j] += static_cast<double>(x[i + j]);
  }
  for (; i < n; ++i) acc[0] += static_cast<double>(x[i]);
  return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

template <Reduce kind> Status reduce(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  const bool axes_input = kind == Reduce::Sum ? ctx.opset() >= 13 : ctx.opset() >= 18;
  auto axes = reduction_axes(ctx, axes_input);
  if (!axes) return std::unexpected(axes.error());
  if (axes->empty() && ctx.node.attr_int("noop_with_empty_axes", 0) != 0) {
    ctx.out[0] = x;
    return {};
  }
  auto l = layout(x.shape(), *axes, ctx.node.attr_int("keepdims", 1) != 0);
  if (!l) return std::unexpected(l.error());
  // The sum or mean of float rows over their last axis: each row summed in double precision on
  // the session's threads.
  if constexpr (kind != Reduce::Max) {
    if (x.type() == ElementType::Float && l->reduced_dims.size() == 1 && l->reduced_strides[0] == 1 &&
        l->reduced_count > 0) {
      auto out = make_tensor(x.type(), l->out_shape, false);
      if (!out) return std::unexpected(out.error());
      const float* src = x.data<float>();
      float* dst = out->template mutable_data<float>();
      const int64_t n = l->reduced_count, rows = out->size();
      parallel_for(rows, std::max<int64_t>(1, kElementGrain / n), [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
          const double sum = contiguous_sum(src + r * n, n);
          dst[r] = static_cast<float>(kind == Reduce::Mean ? sum / static_cast<double>(n) : sum);
        }
      });
      ctx.out[0] = std::move(*out);
      return {};
    }
  }
  return visit_numeric(x.type(), [&](auto tag) -> Status {
    using T = decltype(tag);
    using Acc = std::conditional_t<std::is_same_v<T, float>, double, int64_t>;
    auto out = make_tensor(x.type(), l->out_shape, false);  // every kept position is written
    if (!out) return std::unexpected(out.error());
    const T* src = x.data<T>();
    T* dst = out->template mutable_data<T>();
    int64_t o = 0;
    walk(l->kept_dims, l->kept_strides, [&](int64_t base) {
      Acc acc{};
      if constexpr (kind == Reduce::Max) acc = static_cast<Acc>(std::numeric_limits<T>::lowest());
      auto take = [&](int64_t off) {
        const Acc v = static_cast<Acc>(src[base + off]);
        if constexpr (kind == Reduce::Max) acc = v > acc || is_nan(v) ? v : acc;
        else acc += v;
      };
      if (l->reduced_dims.size() == 1) {  // one axis: no index to carry
        for (int64_t i = 0; i < l->reduced_dims[0]; ++i) take(i * l->reduced_strides[0]);
      } else {
        walk(l->reduced_dims, l->reduced_strides, take);
      }
      double r = static_cast<double>(acc);
      if constexpr (kind == Reduce::Mean) r = l->reduced_count ? r / static_cast<double>(l->reduced_count) : NAN;
      if constexpr (std::is_same_v<T, float>) dst[o++] = static_cast<float>(r);
      else if constexpr (kind == Reduce::Mean) dst[o++] = static_cast<T>(r);
      else dst[o++] = static_cast<T>(acc);
    });
    ctx.out[0] = std::move(*out);
    return {};
  });
}

Status arg_max(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  auto axis = normalize_axis(ctx.node.attr_int("axis", 0), static_cast<int64_t>(x.rank()));
  if (!axis) return std::unexpected(axis.error());
  if (x.rank() == 0 || x.shape()[static_cast<size_t>(*axis)] == 0) return fail("cannot reduce an empty axis");
  const bool last = ctx.node.attr_int("select_last_index", 0) != 0;
  auto l = layout(x.shape(), {*axis}, ctx.node.attr_int("keepdims", 1) != 0);
  if (!l) return std::unexpected(l.error());
  return visit_numeric(x.type(), [&](auto tag) -> Status {
    using T = decltype(tag);
    Tensor out = Tensor::zeros(ElementType::Int64, l->out_shape);
    const T* src = x.data<T>();
    int64_t* dst = out.mutable_data<int64_t>();
    const int64_t n = l->reduced_dims[0];
    const int64_t stride = l->reduced_strides[0];
    int64_t o = 0;
    walk(l->kept_dims, l->kept_strides, [&](int64_t base) {
      int64_t best = 0;
      for (int64_t i = 1; i < n; ++i) {
        const T v = src[base + i * stride];
        const T b = src[base + best * stride];
        const bool better = v > b || (last && v == b);
        if (better) best = i;
      }
      dst[o++] = best;
    });
    ctx.out[0] = std::move(out);
    return {};
  });
}

constexpr OpEntry kOps[] = {
    {"", "ReduceSum", reduce<Reduce::Sum>, 1, true},
    {"", "ReduceMean", reduce<Reduce::Mean>, 1, true},
    {"", "ReduceMax", reduce<Reduce::Max>, 1, true},
    {"", "ArgMax", arg_max, 1, true},
};

}  // namespace

std::span<const OpEntry> reduction_ops() { return kOps; }

}  // namespace vonnx::detail

// Elementwise operators with several operands: arithmetic, comparison, logic, the variadic
// Max and Min, and Where, all on the shared broadcasting kernel.
#include <cmath>
#include <cstring>
#include <limits>

#include "../fuse.h"
#include "broadcast.h"
#include "copy.h"

namespace vonnx::detail {
namespace {

template <class T> constexpr bool is_float_v = std::is_same_v<T, float>;

// Visits a's type (from the types of the operator), requiring b to have the same type.
template <class... Ts, class F> Status visit_pair(const Tensor& a, const Tensor& b, F&& f) {
  if (auto s = same_type(a, b); !s) return s;
  return visit_types<Ts...>(a.type(), std::forward<F>(f));
}

#define NUMERIC float, int64_t, int32_t, int8_t, uint8_t

template <class T> Status no_zero_divisor(const Tensor& b) {
  if constexpr (!is_float_v<T>) {
    for (T v : b.values<T>()) {
      if (v == T{0}) return fail("integer division by zero");
    }
  }
  return {};
}

// An arithmetic operator: result has the operands' type.
template <class Fn>
Result<Tensor> arithmetic(const Tensor& a, const Tensor& b, Fn fn, bool divides = false) {
  Result<Tensor> result = fail("");
  auto s = visit_pair<NUMERIC>(a, b, [&](auto tag) -> Status {
    using T = decltype(tag);
    if (divides) {
      if (auto z = no_zero_divisor<T>(b); !z) return z;
    }
    result = broadcast2<T, T, T>(a, b, [&](T x, T y) { return static_cast<T>(fn(x, y)); });
    return result ? Status{} : std::unexpected(result.error());
  });
  if (!s) return std::unexpected(s.error());
  return result;
}

Status store(KernelContext& ctx, Result<Tensor> r) {
  if (!r) return std::unexpected(r.error());
  ctx.out[0] = std::move(*r);
  return {};
}

Status add(KernelContext& ctx) { return store(ctx, arithmetic(*ctx.in[0], *ctx.in[1], [](auto x, auto y) { return x + y; })); }
Status sub(KernelContext& ctx) { return store(ctx, arithmetic(*ctx.in[0], *ctx.in[1], [](auto x, auto y) { return x - y; })); }
Status mul(KernelContext& ctx) { return store(ctx, arithmetic(*ctx.in[0], *ctx.in[1], [](auto x, auto y) { return x * y; })); }
Status div(KernelContext& ctx) {
  return store(ctx, arithmetic(*ctx.in[0], *ctx.in[1], [](auto x, auto y) {
                 using T = decltype(x);
                 if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
                   // The lowest value divided by -1 wraps instead of trapping.
                   if (y == T{-1}) return static_cast<T>(T{0} - static_cast<std::make_unsigned_t<T>>(x));
                 }
                 return static_cast<T>(x / y);
               }, true));
}

// The remainder of x / y: with fmod 1 it takes the sign of x (C's fmod), with fmod 0 (integers
// only) the sign of y. An integer divisor of zero is an error.
Status mod(KernelContext& ctx) {
  const bool c_style = ctx.node.attr_int("fmod", 0) != 0;
  if (ctx.in[0]->type() == ElementType::Float && !c_style) return fail("float operands need fmod 1");
  return store(ctx, arithmetic(*ctx.in[0], *ctx.in[1], [c_style](auto x, auto y) {
                 using T = decltype(x);
                 if constexpr (is_float_v<T>) {
                   return std::fmod(x, y);
                 } else {
                   // The lowest value modulo -1 would trap; every value modulo -1 is 0.
                   if constexpr (std::is_signed_v<T>) {
                     if (y == static_cast<T>(-1)) return T{0};
                   }
                   T r = static_cast<T>(x % y);
                   if (!c_style && r != T{0} && (r < T{0}) != (y < T{0})) r = static_cast<T>(r + y);
                   return r;
                 }
               }, true));
}

Status pow(KernelContext& ctx) {
  const Tensor& a = *ctx.in[0];
  const Tensor& b = *ctx.in[1];
  // Squares and square roots by a scalar exponent are common and far cheaper than pow.
  if (a.type() == ElementType::Float && b.type() == ElementType::Float && b.size() == 1 &&
      b.rank() <= a.rank()) {
    const float e = b.data<float>()[0];
    if (e == 2.0f || e == 0.5f) {
      Tensor out = Tensor::uninitialized(ElementType::Float, a.shape());
      const float* src = a.data<float>();
      float* dst = out.mutable_data<float>();
      parallel_for(a.size(), kElementGrain, [&](int64_t b0, int64_t b1) {
        if (e == 2.0f) {
          for (int64_t i = b0; i < b1; ++i) dst[i] = src[i] * src[i];
        } else {
          for (int64_t i = b0; i < b1; ++i) dst[i] = std::sqrt(src[i]);
        }
      });
      ctx.out[0] = std::move(out);
      return {};
    }
  }
  return visit_types<NUMERIC>(a.type(), [&](auto ta) -> Status {
    using A = decltype(ta);
    return visit_types<NUMERIC>(b.type(), [&](auto tb) -> Status {
      using B = decltype(tb);
      return store(ctx, broadcast2<A, A, B>(a, b, [](A x, B y) {
                     if constexpr (std::is_same_v<A, float> && std::is_same_v<B, float>) {
                       return std::pow(x, y);
                     } else {
                       return static_cast<A>(std::pow(static_cast<double>(x), static_cast<double>(y)));
                     }
                   }));
    });
  });
}

template <class Cmp> Status compare(KernelContext& ctx, Cmp cmp) {
  const Tensor& a = *ctx.in[0];
  const Tensor& b = *ctx.in[1];
  return visit_pair<NUMERIC, bool>(a, b, [&](auto tag) -> Status {
    using T = decltype(tag);
    return store(ctx, broadcast2<bool, T, T>(a, b, [&](T x, T y) { return cmp(x, y); }));
  });
}

Status equal(KernelContext& ctx) { return compare(ctx, [](auto x, auto y) { return x == y; }); }
Status greater(KernelContext& ctx) { return compare(ctx, [](auto x, auto y) { return x > y; }); }
Status less(KernelContext& ctx) { return compare(ctx, [](auto x, auto y) { return x < y; }); }
Status greater_equal(KernelContext& ctx) { return compare(ctx, [](auto x, auto y) { return x >= y; }); }
Status less_equal(KernelContext& ctx) { return compare(ctx, [](auto x, auto y) { return x <= y; }); }

template <class Op> Status logic(KernelContext& ctx, Op op) {
  const Tensor& a = *ctx.in[0];
  const Tensor& b = *ctx.in[1];
  return visit_pair<bool>(a, b, [&](bool) -> Status {
    return store(ctx, broadcast2<bool, bool, bool>(a, b, [&](bool x, bool y) { return op(x, y); }));
  });
}

Status logical_and(KernelContext& ctx) { return logic(ctx, [](bool x, bool y) { return x && y; }); }
Status logical_or(KernelContext& ctx) { return logic(ctx, [](bool x, bool y) { return x || y; }); }

// Max and Min fold their operands pairwise.
template <class Fn> Status variadic(KernelContext& ctx, Fn fn) {
  Tensor acc = *ctx.in[0];
  for (size_t i = 1; i < ctx.input_count(); ++i) {
    if (!ctx.in[i]) continue;
    auto r = arithmetic(acc, *ctx.in[i], fn);
    if (!r) return std::unexpected(r.error());
    acc = std::move(*r);
  }
  ctx.out[0] = std::move(acc);
  return {};
}

template <class T> T nan_max(T x, T y) {
  if constexpr (is_float_v<T>) {
    if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<T>::quiet_NaN();
  }
  return x < y ? y : x;
}
template <class T> T nan_min(T x, T y) {
  if constexpr (is_float_v<T>) {
    if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<T>::quiet_NaN();
  }
  return y < x ? y : x;
}

Status max(KernelContext& ctx) { return variadic(ctx, [](auto x, auto y) { return nan_max(x, y); } ); }
Status min(KernelContext& ctx) { return variadic(ctx, [](auto x, auto y) { return nan_min(x, y); } ); }

Status where(KernelContext& ctx) {
  const Tensor& c = *ctx.in[0];
  const Tensor& x = *ctx.in[1];
  const Tensor& y = *ctx.in[2];
  if (c.type() != ElementType::Bool) return fail("condition must be bool");
  if (auto s = same_type(x, y); !s) return s;
  auto bc = Broadcast<3>::make({&c.shape(), &x.shape(), &y.shape()});
  if (!bc) return std::unexpected(bc.error());
  auto out = make_tensor(x.type(), bc->shape(), false);
  if (!out) return std::unexpected(out.error());
  const bool* pc = c.data<bool>();
  // Elements are moved as unsigned integers of their size: one typed copy each, no library call.
  with_unsigned(element_size(x.type()), [&](auto tag) {
    using T = decltype(tag);
    const T* px = static_cast<const T*>(x.raw());
    const T* py = static_cast<const T*>(y.raw());
    T* po = static_cast<T*>(out->mutable_raw());
    bc->parallel_rows(kElementGrain, [&](const int64_t* off, int64_t n, const int64_t* st, int64_t o) {
      const bool* rc = pc + off[0];
      const T* rx = px + off[1];
      const T* ry = py + off[2];
      for (int64_t i = 0; i < n; ++i) po[o + i] = rc[i * st[0]] ? rx[i * st[1]] : ry[i * st[2]];
    });
  });
  ctx.out[0] = std::move(*out);
  return {};
}

// The sum of the squares of two ranges [start, end) of x along one axis (the ends as Slice takes
// them: negative from the end, clamped to the dimension), a range of one broadcast to the other.
Status slice_squares_sum(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  if (x.type() != ElementType::Float) return fail("needs a float tensor");
  const auto rank = static_cast<int64_t>(x.rank());
  auto axis = normalize_axis(ctx.node.attr_int("axis", 0), rank);
  if (!axis) return std::unexpected(axis.error());
  const auto ax = static_cast<size_t>(*axis);
  const int64_t dim = x.shape()[ax];
  auto bound = [dim](int64_t v) { return std::clamp<int64_t>(v < 0 ? v + dim : v, 0, dim); };
  const int64_t s0 = bound(ctx.node.attr_int("start_a", 0)), s1 = bound(ctx.node.attr_int("start_b", 0));
  const int64_t n0 = std::max<int64_t>(bound(ctx.node.attr_int("end_a", 0)) - s0, 0);
  const int64_t n1 = std::max<int64_t>(bound(ctx.node.attr_int("end_b", 0)) - s1, 0);
  if (n0 != n1 && n0 != 1 && n1 != 1) {
    return fail("ranges of " + std::to_string(n0) + " and " + std::to_string(n1) + " do not broadcast");
  }
  const int64_t n = n0 == 1 ? n1 : n0;
  Shape shape = x.shape();
  shape[ax] = n;
  auto out = make_tensor(ElementType::Float, shape, false);  // every element is written
  if (!out) return std::unexpected(out.error());
  int64_t inner = 1;
  for (size_t d = ax + 1; d < x.rank(); ++d) inner *= x.shape()[d];
  const int64_t rows = out->size() / std::max<int64_t>(n * inner, 1) * n;
  const float* src = x.data<float>();
  float* dst = out->mutable_data<float>();
  if (inner > 0) {
    parallel_for(rows, std::max<int64_t>(kElementGrain / inner, 1), [&](int64_t r0, int64_t r1) {
      for (int64_t r = r0; r < r1; ++r) {
        const int64_t o = r / n, i = r % n;
        const float* a = src + (o * dim + s0 + (n0 == 1 ? 0 : i)) * inner;
        const float* b = src + (o * dim + s1 + (n1 == 1 ? 0 : i)) * inner;
        float* y = dst + r * inner;
        for (int64_t j = 0; j < inner; ++j) y[j] = a[j] * a[j] + b[j] * b[j];
      }
    });
  }
  ctx.out[0] = std::move(*out);
  return {};
}

constexpr OpEntry kOps[] = {
    {"", "Add", add, 2, true},
    {"", "Sub", sub, 2, true},
    {"", "Mul", mul, 2, true},
    {"", "Div", div, 2, true},
    {"", "Pow", pow, 2, true},
    {"", "Mod", mod, 2, true},
    {"", "Equal", equal, 2, true},
    {"", "Greater", greater, 2, true},
    {"", "Less", less, 2, true},
    {"", "GreaterOrEqual", greater_equal, 2, true},
    {"", "LessOrEqual", less_equal, 2, true},
    {"", "And", logical_and, 2},
    {"", "Or", logical_or, 2},
    {"", "Max", max, 1, true},
    {"", "Min", min, 1, true},
    {"", "Where", where, 3},
};

// Made by the fusions only: Add of the squares of two Slices of one value along one axis.
constexpr OpEntry kSliceSquaresSum = {"vireth.fused", "SliceSquaresSum", slice_squares_sum, 1, true};

}  // namespace

std::span<const OpEntry> binary_ops() { return kOps; }
const OpEntry& slice_squares_sum_op() { return kSliceSquaresSum; }

}  // namespace vonnx::detail

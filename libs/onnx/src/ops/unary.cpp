// Elementwise operators with one operand: arithmetic (Neg, Abs, Relu), float functions and
// activations, Clip and Not. The float ones split their elements over the session's threads.
#include <cmath>
#include <iterator>
#include <limits>

#include <immintrin.h>

#include "../parallel.h"
#include "tensor/vec.h"
#include "../fuse.h"
#include "broadcast.h"
#include "matvec.h"

namespace vonnx::detail {
namespace {

// out[i] = f(x[i]) for float tensors (float16 arrives widened), split over the session's threads.
template <class F> Status map_float(KernelContext& ctx, F f) {
  const Tensor& x = *ctx.in[0];
  if (x.type() != ElementType::Float) return fail("expected a float tensor, got " + type_name(x.type()));
  Tensor out = Tensor::uninitialized(ElementType::Float, x.shape());
  const float* src = x.data<float>();
  float* dst = out.mutable_data<float>();
  parallel_for(x.size(), kElementGrain, [&](int64_t b, int64_t e) {
    for (int64_t i = b; i < e; ++i) dst[i] = f(src[i]);
  });
  ctx.out[0] = std::move(out);
  return {};
}

// kernel(x + b, out + b, e - b) over the ranges [b, e) of a float tensor, split over the session's threads.
template <class Kernel> Status map_runs(KernelContext& ctx, Kernel kernel) {
  const Tensor& x = *ctx.in[0];
  if (x.type() != ElementType::Float) return fail("expected a float tensor, got " + type_name(x.type()));
  Tensor out = Tensor::uninitialized(ElementType::Float, x.shape());
  const float* src = x.data<float>();
  float* dst = out.mutable_data<float>();
  parallel_for(x.size(), kElementGrain, [&](int64_t b, int64_t e) { kernel(src + b, dst + b, e - b); });
  ctx.out[0] = std::move(out);
  return {};
}

// out = fn(x) through the vector kernels.
Status map_vector(KernelContext& ctx, vt::VecFn fn) {
  return map_runs(ctx, [fn](const float* x, float* y, int64_t n) { vt::map_f32(fn, x, y, n); });
}

// y[i] = log(x[i]) for positive normal x, 16 at a time: x = m 2^e with m in [sqrt(1/2), sqrt(2)),
// log(x) = log1p(m - 1) + e log(2), log1p by a polynomial of degree nine (within 2 ulp of the
// library's logf), log(2) in two parts so that e log(2) adds no rounding of its own. A vector with
// any other value (zero, negative, subnormal, infinite, NaN) and the tail take the library's logf.
// The polynomial's coefficients, highest degree first.
constexpr float kLog1pPoly[] = {7.0376836292e-2f,  -1.1514610310e-1f, 1.1676998740e-1f,
                                -1.2420140846e-1f, 1.4249322787e-1f,  -1.6668057665e-1f,
                                2.0000714765e-1f,  -2.4999993993e-1f, 3.3333331174e-1f};
constexpr float kLn2High = 0.693359375f, kLn2Low = -2.12194440e-4f;

__attribute__((target("avx512f"))) void log_avx512(const float* x, float* y, int64_t n) {
  const __m512 one = _mm512_set1_ps(1.0f), half = _mm512_set1_ps(0.5f);
  const __m512 sqrt2 = _mm512_set1_ps(1.41421356f);
  const __m512 smallest = _mm512_set1_ps(std::numeric_limits<float>::min());
  const __m512 largest = _mm512_set1_ps(std::numeric_limits<float>::max());
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512 v = _mm512_loadu_ps(x + i);
    // Not (min <= v <= max): NaN fails both comparisons.
    if ((_mm512_cmp_ps_mask(v, smallest, _CMP_GE_OQ) & _mm512_cmp_ps_mask(v, largest, _CMP_LE_OQ)) != 0xffff) {
      for (int64_t j = i; j < i + 16; ++j) y[j] = std::log(x[j]);
      continue;
    }
    // The masked forms with every lane set are the plain instructions (without GCC's false alarm
    // about their undefined source).
    __m512 m = _mm512_maskz_getmant_ps(0xffff, v, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_src);  // [1, 2)
    __m512 e = _mm512_maskz_getexp_ps(0xffff, v);
    const __mmask16 high = _mm512_cmp_ps_mask(m, sqrt2, _CMP_GE_OQ);
    m = _mm512_mask_mul_ps(m, high, m, half);
    e = _mm512_mask_add_ps(e, high, e, one);
    const __m512 f = _mm512_sub_ps(m, one);
    const __m512 z = _mm512_mul_ps(f, f);
    __m512 p = _mm512_set1_ps(kLog1pPoly[0]);
    for (size_t k = 1; k < std::size(kLog1pPoly); ++k) p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(kLog1pPoly[k]));
    __m512 r = _mm512_mul_ps(_mm512_mul_ps(p, f), z);
    r = _mm512_fmadd_ps(e, _mm512_set1_ps(kLn2Low), r);
    r = _mm512_fnmadd_ps(half, z, r);
    r = _mm512_add_ps(f, r);
    _mm512_storeu_ps(y + i, _mm512_fmadd_ps(e, _mm512_set1_ps(kLn2High), r));
  }
  for (; i < n; ++i) y[i] = std::log(x[i]);
}

// The same 8 at a time with 256-bit vectors: the mantissa and exponent taken from the bits.
__attribute__((target("avx2,fma"))) void log_avx2(const float* x, float* y, int64_t n) {
  const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
  const __m256 sqrt2 = _mm256_set1_ps(1.41421356f);
  const __m256 smallest = _mm256_set1_ps(std::numeric_limits<float>::min());
  const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
  const __m256i mantissa = _mm256_set1_epi32(0x007fffff), one_bits = _mm256_set1_epi32(0x3f800000);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 v = _mm256_loadu_ps(x + i);
    // Not (min <= v <= max): NaN fails both comparisons.
    const __m256 normal = _mm256_and_ps(_mm256_cmp_ps(v, smallest, _CMP_GE_OQ), _mm256_cmp_ps(v, largest, _CMP_LE_OQ));
    if (_mm256_movemask_ps(normal) != 0xff) {
      for (int64_t j = i; j < i + 8; ++j) y[j] = std::log(x[j]);
      continue;
    }
    const __m256i bits = _mm256_castps_si256(v);
    __m256 m = _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(bits, mantissa), one_bits));  // [1, 2)
    __m256 e = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127)));
    const __m256 high = _mm256_cmp_ps(m, sqrt2, _CMP_GE_OQ);
    m = _mm256_blendv_ps(m, _mm256_mul_ps(m, half), high);
    e = _mm256_add_ps(e, _mm256_and_ps(high, one));
    const __m256 f = _mm256_sub_ps(m, one);
    const __m256 z = _mm256_mul_ps(f, f);
    __m256 p = _mm256_set1_ps(kLog1pPoly[0]);
    for (size_t k = 1; k < std::size(kLog1pPoly); ++k) p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(kLog1pPoly[k]));
    __m256 r = _mm256_mul_ps(_mm256_mul_ps(p, f), z);
    r = _mm256_fmadd_ps(e, _mm256_set1_ps(kLn2Low), r);
    r = _mm256_fnmadd_ps(half, z, r);
    r = _mm256_add_ps(f, r);
    _mm256_storeu_ps(y + i, _mm256_fmadd_ps(e, _mm256_set1_ps(kLn2High), r));
  }
  for (; i < n; ++i) y[i] = std::log(x[i]);
}

// y[i] = sin(x[i] + quarter * pi / 2) for |x| <= kSineReach (quarter 0: the sine, 1: the cosine),
// in double precision: x = k pi / 2 + r with |r| <= pi / 4, pi / 2 in three parts of which the
// first two have 30 bits so that k times them is exact for |k| <= 2^22, then the sine or cosine of
// r by its Taylor polynomial (degree 11 and 12, off by less than 1e-11) chosen and signed by k's
// quadrant. Rounded to float once, a result lies within one float step of the true sine. A vector
// holding a larger or non-finite value, and the tail, take the library's.
constexpr double kSineReach = 4'000'000.0;
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kHalfPiHigh = 1.5707963276654482, kHalfPiMiddle = -8.705515692000731e-10,
                 kHalfPiLow = -3.50343439808993e-19;
// 1 / n! with the signs of the series: sin r = r (1 + r^2 (s1 + r^2 (s2 + ...))), cos r = 1 + r^2 (c1 + ...).
constexpr double kSinePoly[] = {-1.0 / 6, 1.0 / 120, -1.0 / 5040, 1.0 / 362880, -1.0 / 39916800};
constexpr double kCosinePoly[] = {-1.0 / 2, 1.0 / 24, -1.0 / 720, 1.0 / 40320, -1.0 / 3628800, 1.0 / 479001600};

double sine_scalar(float x, int quarter) {
  return quarter ? std::cos(static_cast<double>(x)) : std::sin(static_cast<double>(x));
}

__attribute__((target("avx512f"))) __m256 sine8_avx512(__m256 xf, int quarter) {
  const __m512d x = _mm512_cvtps_pd(xf);
  const __m512d k = _mm512_roundscale_pd(_mm512_mul_pd(x, _mm512_set1_pd(kTwoOverPi)), _MM_FROUND_TO_NEAREST_INT);
  __m512d r = _mm512_fnmadd_pd(k, _mm512_set1_pd(kHalfPiHigh), x);
  r = _mm512_fnmadd_pd(k, _mm512_set1_pd(kHalfPiMiddle), r);
  r = _mm512_fnmadd_pd(k, _mm512_set1_pd(kHalfPiLow), r);
  const __m512d z = _mm512_mul_pd(r, r);
  __m512d s = _mm512_set1_pd(kSinePoly[4]);
  for (int i = 3; i >= 0; --i) s = _mm512_fmadd_pd(s, z, _mm512_set1_pd(kSinePoly[i]));
  s = _mm512_fmadd_pd(_mm512_mul_pd(s, z), r, r);
  __m512d c = _mm512_set1_pd(kCosinePoly[5]);
  for (int i = 4; i >= 0; --i) c = _mm512_fmadd_pd(c, z, _mm512_set1_pd(kCosinePoly[i]));
  c = _mm512_fmadd_pd(c, z, _mm512_set1_pd(1.0));
  // Quadrant q = k + quarter (mod 4): odd takes the cosine, 2 and 3 the negative.
  const __m512i q = _mm512_cvtepi32_epi64(_mm256_add_epi32(_mm512_cvtpd_epi32(k), _mm256_set1_epi32(quarter)));
  const __mmask8 odd = _mm512_test_epi64_mask(q, _mm512_set1_epi64(1));
  const __mmask8 negative = _mm512_test_epi64_mask(q, _mm512_set1_epi64(2));
  __m512d v = _mm512_mask_blend_pd(odd, s, c);
  v = _mm512_mask_sub_pd(v, negative, _mm512_setzero_pd(), v);
  return _mm512_cvtpd_ps(v);
}

__attribute__((target("avx512f"))) void sine_avx512(const float* x, float* y, int64_t n, int quarter) {
  const __m256 reach = _mm256_set1_ps(static_cast<float>(kSineReach));
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 v = _mm256_loadu_ps(x + i);
    // Not |v| <= reach: NaN fails the comparison.
    if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(v, magnitude), reach, _CMP_LE_OQ)) != 0xff) {
      for (int64_t j = i; j < i + 8; ++j) y[j] = static_cast<float>(sine_scalar(x[j], quarter));
      continue;
    }
    _mm256_storeu_ps(y + i, sine8_avx512(v, quarter));
  }
  for (; i < n; ++i) y[i] = static_cast<float>(sine_scalar(x[i], quarter));
}

// The same four at a time with 256-bit vectors.
__attribute__((target("avx2,fma"))) void sine_avx2(const float* x, float* y, int64_t n, int quarter) {
  const __m128 reach = _mm_set1_ps(static_cast<float>(kSineReach));
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 vf = _mm_loadu_ps(x + i);
    if (_mm_movemask_ps(_mm_cmp_ps(_mm_and_ps(vf, magnitude), reach, _CMP_LE_OQ)) != 0xf) {
      for (int64_t j = i; j < i + 4; ++j) y[j] = static_cast<float>(sine_scalar(x[j], quarter));
      continue;
    }
    const __m256d v = _mm256_cvtps_pd(vf);
    const __m256d k = _mm256_round_pd(_mm256_mul_pd(v, _mm256_set1_pd(kTwoOverPi)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kHalfPiHigh), v);
    r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kHalfPiMiddle), r);
    r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kHalfPiLow), r);
    const __m256d z = _mm256_mul_pd(r, r);
    __m256d s = _mm256_set1_pd(kSinePoly[4]);
    for (int j = 3; j >= 0; --j) s = _mm256_fmadd_pd(s, z, _mm256_set1_pd(kSinePoly[j]));
    s = _mm256_fmadd_pd(_mm256_mul_pd(s, z), r, r);
    __m256d c = _mm256_set1_pd(kCosinePoly[5]);
    for (int j = 4; j >= 0; --j) c = _mm256_fmadd_pd(c, z, _mm256_set1_pd(kCosinePoly[j]));
    c = _mm256_fmadd_pd(c, z, _mm256_set1_pd(1.0));
    const __m128i q = _mm_add_epi32(_mm256_cvtpd_epi32(k), _mm_set1_epi32(quarter));
    // Each quadrant bit spread over its lane of doubles.
    const __m256i wide = _mm256_cvtepi32_epi64(q);
    const __m256d odd = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(wide, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(1)));
    const __m256d negative = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(wide, _mm256_set1_epi64x(2)), _mm256_set1_epi64x(2)));
    __m256d out = _mm256_blendv_pd(s, c, odd);
    out = _mm256_xor_pd(out, _mm256_and_pd(negative, _mm256_set1_pd(-0.0)));
    _mm_storeu_ps(y + i, _mm256_cvtpd_ps(out));
  }
  for (; i < n; ++i) y[i] = static_cast<float>(sine_scalar(x[i], quarter));
}

Status sine(KernelContext& ctx, int quarter) {
  if (vt::cpu_has_avx512() && avx512_kernels()) {
    return map_runs(ctx, [quarter](const float* x, float* y, int64_t n) { sine_avx512(x, y, n, quarter); });
  }
  if (avx2_kernels()) return map_runs(ctx, [quarter](const float* x, float* y, int64_t n) { sine_avx2(x, y, n, quarter); });
  count_portable_kernel_call();
  return map_float(ctx, [quarter](float v) { return static_cast<float>(sine_scalar(v, quarter)); });
}

// out[i] = f(x[i]) for signed numeric tensors.
template <class F> Status map_signed(KernelContext& ctx, F f) {
  const Tensor& x = *ctx.in[0];
  return visit_signed(x.type(), [&](auto tag) -> Status {
    using T = decltype(tag);
    Tensor out = Tensor::uninitialized(x.type(), x.shape());
    const T* src = x.data<T>();
    T* dst = out.mutable_data<T>();
    for (int64_t i = 0; i < x.size(); ++i) dst[i] = static_cast<T>(f(src[i]));
    ctx.out[0] = std::move(out);
    return {};
  });
}

Status neg(KernelContext& ctx) { return map_signed(ctx, [](auto v) { return -v; }); }
Status abs(KernelContext& ctx) { return map_signed(ctx, [](auto v) { return v < 0 ? -v : v; }); }
Status relu(KernelContext& ctx) { return map_signed(ctx, [](auto v) { return v > 0 ? v : 0; }); }

Status sqrt(KernelContext& ctx) { return map_float(ctx, [](float v) { return std::sqrt(v); }); }
Status log(KernelContext& ctx) {
  if (vt::cpu_has_avx512() && avx512_kernels()) return map_runs(ctx, log_avx512);
  if (avx2_kernels()) return map_runs(ctx, log_avx2);
  count_portable_kernel_call();
  return map_float(ctx, [](float v) { return std::log(v); });
}
Status exp(KernelContext& ctx) { return map_vector(ctx, vt::VecFn::Exp); }
Status erf(KernelContext& ctx) { return map_vector(ctx, vt::VecFn::Erf); }
Status tanh(KernelContext& ctx) { return map_vector(ctx, vt::VecFn::Tanh); }
Status sin(KernelContext& ctx) { return sine(ctx, 0); }
Status cos(KernelContext& ctx) { return sine(ctx, 1); }
Status atan(KernelContext& ctx) { return map_float(ctx, [](float v) { return std::atan(v); }); }
Status floor(KernelContext& ctx) { return map_float(ctx, [](float v) { return std::floor(v); }); }
Status ceil(KernelContext& ctx) { return map_float(ctx, [](float v) { return std::ceil(v); }); }
Status round(KernelContext& ctx) { return map_float(ctx, [](float v) { return std::nearbyint(v); }); }
Status reciprocal(KernelContext& ctx) { return map_float(ctx, [](float v) { return 1.0f / v; }); }
Status sigmoid(KernelContext& ctx) { return map_vector(ctx, vt::VecFn::Sigmoid); }
Status softplus(KernelContext& ctx) {
  return map_float(ctx, [](float v) { return v > 0 ? v + std::log1p(std::exp(-v)) : std::log1p(std::exp(v)); });
}

Status leaky_relu(KernelContext& ctx) {
  const float alpha = ctx.node.attr_float("alpha", 0.01f);
  return map_float(ctx, [alpha](float v) { return v >= 0 ? v : alpha * v; });
}

// Clip takes its bounds as attributes before operator set 11 and as optional inputs after.
Status clip(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  return visit_numeric(x.type(), [&](auto tag) -> Status {
    using T = decltype(tag);
    T lo = std::numeric_limits<T>::lowest();
    T hi = std::numeric_limits<T>::max();
    if (ctx.opset() < 11) {
      if constexpr (std::is_same_v<T, float>) {
        lo = ctx.node.attr_float("min", lo);
        hi = ctx.node.attr_float("max", hi);
      }
    } else {
      for (size_t k = 1; k <= 2; ++k) {
        const Tensor* b = ctx.input(k);
        if (!b) continue;
        if (b->type() != x.type() || b->size() != 1) return fail("bounds must be single values of the input's type");
        (k == 1 ? lo : hi) = b->data<T>()[0];
      }
    }
    Tensor out = Tensor::uninitialized(x.type(), x.shape());
    const T* src = x.data<T>();
    T* dst = out.mutable_data<T>();
    parallel_for(x.size(), kElementGrain, [&](int64_t b, int64_t e) {
      for (int64_t i = b; i < e; ++i) dst[i] = std::min(std::max(src[i], lo), hi);
    });
    ctx.out[0] = std::move(out);
    return {};
  });
}

// -1, 0 or 1 by the sign of each element; a float zero keeps its sign bit and NaN stays NaN.
Status sign(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  return visit_numeric(x.type(), [&](auto tag) -> Status {
    using T = decltype(tag);
    Tensor out = Tensor::uninitialized(x.type(), x.shape());
    const T* src = x.data<T>();
    T* dst = out.mutable_data<T>();
    for (int64_t i = 0; i < x.size(); ++i) {
      const T v = src[i];
      dst[i] = v > T{0} ? T{1} : v < T{0} ? static_cast<T>(-1) : v;
    }
    ctx.out[0] = std::move(out);
    return {};
  });
}

Status logical_not(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  if (x.type() != ElementType::Bool) return fail("expected a bool tensor, got " + type_name(x.type()));
  Tensor out = Tensor::zeros(ElementType::Bool, x.shape());
  for (int64_t i = 0; i < x.size(); ++i) out.mutable_data<bool>()[i] = !x.data<bool>()[i];
  ctx.out[0] = std::move(out);
  return {};
}

// FastGelu: the tanh form of GELU of x plus an optional bias over the last axis (one value per
// element of it, or the whole shape of x).
Status fast_gelu(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  const Tensor* bias = ctx.input(1);
  if (!bias) return map_vector(ctx, vt::VecFn::GeluTanh);
  if (x.type() != ElementType::Float || bias->type() != ElementType::Float) return fail("FastGelu needs float tensors");
  const int64_t n = bias->size();
  const int64_t last = x.rank() ? x.shape().back() : 1;
  if (bias->shape() != x.shape() && (bias->rank() != 1 || n != last)) {
    return fail("the bias " + shape_text(bias->shape()) + " does not match the input " + shape_text(x.shape()));
  }
  Tensor out = Tensor::uninitialized(ElementType::Float, x.shape());
  const float* src = x.data<float>();
  const float* b = bias->data<float>();
  float* dst = out.mutable_data<float>();
  const int64_t rows = n ? x.size() / n : 0;
  parallel_for(rows, std::max<int64_t>(kElementGrain / std::max<int64_t>(n, 1), 1), [&](int64_t r0, int64_t r1) {
    for (int64_t r = r0; r < r1; ++r) {
      float* y = dst + r * n;
      for (int64_t i = 0; i < n; ++i) y[i] = src[r * n + i] + b[i];
      vt::map_f32(vt::VecFn::GeluTanh, y, y, n);
    }
  });
  ctx.out[0] = std::move(out);
  return {};
}

constexpr OpEntry kOps[] = {
    {"", "Neg", neg, 1, true},
    {"", "Abs", abs, 1, true},
    {"", "Relu", relu, 1, true},
    {"", "Sqrt", sqrt, 1, true},
    {"", "Log", log, 1, true},
    {"", "Exp", exp, 1, true},
    {"", "Erf", erf, 1, true},
    {"", "Tanh", tanh, 1, true},
    {"", "Sin", sin, 1, true},
    {"", "Cos", cos, 1, true},
    {"", "Atan", atan, 1, true},
    {"", "Floor", floor, 1, true},
    {"", "Ceil", ceil, 1, true},
    {"", "Round", round, 1, true},
    {"", "Reciprocal", reciprocal, 1, true},
    {"", "Sigmoid", sigmoid, 1, true},
    {"", "Softplus", softplus, 1, true},
    {"", "LeakyRelu", leaky_relu, 1, true},
    {"", "Clip", clip, 1, true},
    {"", "Sign", sign, 1, true},
    {"", "Not", logical_not, 1},
    // Of the com.microsoft domain, which exported transformer models use.
    {"com.microsoft", "FastGelu", fast_gelu, 1, true},
};

Status silu(KernelContext& ctx) { return map_vector(ctx, vt::VecFn::Silu); }
Status gelu(KernelContext& ctx) { return map_vector(ctx, vt::VecFn::GeluErf); }
Status gelu_tanh(KernelContext& ctx) { return map_vector(ctx, vt::VecFn::GeluTanh); }

// Made by the fusions only: the domain is not one a model can import.
constexpr OpEntry kSilu = {"vireth.fused", "Silu", silu, 1, true};
constexpr OpEntry kGelu = {"vireth.fused", "Gelu", gelu, 1, true};
constexpr OpEntry kGeluTanh = {"vireth.fused", "GeluTanh", gelu_tanh, 1, true};

}  // namespace

void activate(Activation act, float* x, int64_t n) {
  switch (act) {
    case Activation::None: return;
    case Activation::Relu:
      for (int64_t i = 0; i < n; ++i) x[i] = x[i] > 0.0f ? x[i] : 0.0f;
      return;
    case Activation::Sigmoid: return vt::map_f32(vt::VecFn::Sigmoid, x, x, n);
    case Activation::Tanh: return vt::map_f32(vt::VecFn::Tanh, x, x, n);
    case Activation::Silu: return vt::map_f32(vt::VecFn::Silu, x, x, n);
    case Activation::GeluErf: return vt::map_f32(vt::VecFn::GeluErf, x, x, n);
    case Activation::GeluTanh: return vt::map_f32(vt::VecFn::GeluTanh, x, x, n);
  }
}

std::span<const OpEntry> unary_ops() { return kOps; }
const OpEntry& silu_op() { return kSilu; }
const OpEntry& gelu_op() { return kGelu; }
const OpEntry& gelu_tanh_op() { return kGeluTanh; }

}  // namespace vonnx::detail

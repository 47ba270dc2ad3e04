// AVX-512 forms of the elementwise functions: the formulas of vec_avx2.cpp, sixteen lanes at a
// time, masks in place of blends, and the partial vector at the end loaded and stored under a
// mask. The file is compiled with AVX-512 enabled (engine/tensor/CMakeLists.txt), and vec.cpp
// calls it only when the CPU has AVX-512F/DQ. It therefore includes nothing whose inline code
// could be emitted here and then shared with the rest of the program: the intrinsics and vec.h's
// declarations only.
#include <immintrin.h>

#include <cstdint>

#include "tensor/vec.h"

namespace vt::avx512 {
namespace {

// Horner's rule over coefficients from the highest power down.
template <int N>
inline __m512 poly(__m512 x, const float (&c)[N]) {
  __m512 p = _mm512_set1_ps(c[0]);
  for (int i = 1; i < N; ++i) p = _mm512_fmadd_ps(p, x, _mm512_set1_ps(c[i]));
  return p;
}

inline __m512 abs_ps(__m512 x) { return _mm512_abs_ps(x); }
inline __m512 with_sign_of(__m512 r, __m512 x) {
  return _mm512_or_ps(r, _mm512_and_ps(_mm512_set1_ps(-0.0f), x));
}
// NaN lanes of x passed through to r (the clamps above them would have replaced them).
inline __m512 keep_nan(__m512 x, __m512 r) { return _mm512_mask_mov_ps(r, _mm512_cmp_ps_mask(x, x, _CMP_UNORD_Q), x); }

// exp(x) over the whole float range: infinity above ln(FLT_MAX), subnormal results down to
// 2^-149 and 0 below. The power of two is applied in two halves so that neither overflows.
inline __m512 exp_full_ps(__m512 x) {
  const __m512 xc = _mm512_min_ps(_mm512_max_ps(x, _mm512_set1_ps(-104.0f)), _mm512_set1_ps(88.8f));
  const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(xc, _mm512_set1_ps(1.44269504f)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693359375f), xc);
  r = _mm512_fnmadd_ps(n, _mm512_set1_ps(-2.12194440e-4f), r);
  constexpr float kExp[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f, 4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};
  const __m512 p = _mm512_fmadd_ps(poly(r, kExp), _mm512_mul_ps(r, r), _mm512_add_ps(r, _mm512_set1_ps(1.0f)));
  const __m512i ni = _mm512_cvtps_epi32(n);
  const __m512i n1 = _mm512_srai_epi32(ni, 1), n2 = _mm512_sub_epi32(ni, n1);
  const __m512i bias = _mm512_set1_epi32(127);
  const __m512 s1 = _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_add_epi32(n1, bias), 23));
  const __m512 s2 = _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_add_epi32(n2, bias), 23));
  __m512 e = _mm512_mul_ps(_mm512_mul_ps(p, s1), s2);
  e = _mm512_mask_mov_ps(e, _mm512_cmp_ps_mask(x, _mm512_set1_ps(88.7228394f), _CMP_GT_OQ), _mm512_set1_ps(__builtin_inff()));
  e = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(x, _mm512_set1_ps(-103.972084f), _CMP_GE_OQ), e);
  return keep_nan(x, e);
}

// 1 / (1 + exp(-x)), as exp(x) / (1 + exp(x)) for negative x so that small results keep their precision.
inline __m512 sigmoid_ps(__m512 x) {
  const __m512 e = exp_full_ps(_mm512_sub_ps(_mm512_setzero_ps(), abs_ps(x)));
  const __m512 s = _mm512_div_ps(_mm512_set1_ps(1.0f), _mm512_add_ps(_mm512_set1_ps(1.0f), e));
  return _mm512_mask_mul_ps(s, _mm512_movepi32_mask(_mm512_castps_si512(x)), e, s);  // the sign bit picks the negative form
}

// erf: x P(x^2) below 1; 1 - exp(-x^2) Q(x) up to 3.92 (Q fitted to erfc(x) exp(x^2)); 1 beyond.
inline __m512 erf_ps(__m512 x) {
  constexpr float kSmall[] = {7.897490618e-05f, -8.024124849e-04f, 5.190025535e-03f, -2.685479213e-02f,
                              1.128361196e-01f, -3.761262879e-01f, 1.128379166e+00f};
  constexpr float kLarge[] = {-2.735576510e-05f, 8.021891830e-05f, -1.346318312e-04f, 3.306523947e-04f,
                              -9.092011773e-04f, 2.227315595e-03f, -5.216743717e-03f, 1.189592213e-02f,
                              -2.616754291e-02f, 5.525639575e-02f, -1.115169118e-01f, 2.138206730e-01f};
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 ax = abs_ps(x);
  const __m512 small = _mm512_mul_ps(ax, poly(_mm512_mul_ps(ax, ax), kSmall));
  const __m512 ab = _mm512_min_ps(_mm512_max_ps(ax, one), _mm512_set1_ps(3.92f));
  const __m512 t = _mm512_mul_ps(_mm512_sub_ps(ab, _mm512_set1_ps(2.46f)), _mm512_set1_ps(1.0f / 1.46f));
  const __m512 e = exp_full_ps(_mm512_sub_ps(_mm512_setzero_ps(), _mm512_mul_ps(ab, ab)));
  __m512 r = _mm512_fnmadd_ps(e, poly(t, kLarge), one);
  r = _mm512_mask_mov_ps(r, _mm512_cmp_ps_mask(ax, _mm512_set1_ps(3.92f), _CMP_GT_OQ), one);
  r = _mm512_mask_mov_ps(r, _mm512_cmp_ps_mask(ax, one, _CMP_LT_OQ), small);
  return keep_nan(x, with_sign_of(r, x));
}

// tanh: x + x^3 P(x^2) below 0.625, 1 - 2 / (exp(2|x|) + 1) above (1 from 9.1 on), sign kept.
inline __m512 tanh_ps(__m512 x) {
  constexpr float kSmall[] = {-6.154232493e-03f, 2.104486965e-02f, -5.386368894e-02f, 1.333288833e-01f, -3.333333135e-01f};
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 ax = abs_ps(x);
  const __m512 u = _mm512_mul_ps(ax, ax);
  const __m512 small = _mm512_fmadd_ps(_mm512_mul_ps(ax, u), poly(u, kSmall), ax);
  const __m512 capped = _mm512_min_ps(ax, _mm512_set1_ps(9.1f));
  const __m512 e = exp_full_ps(_mm512_add_ps(capped, capped));
  const __m512 large = _mm512_sub_ps(one, _mm512_div_ps(_mm512_set1_ps(2.0f), _mm512_add_ps(e, one)));
  const __m512 r = _mm512_mask_mov_ps(large, _mm512_cmp_ps_mask(ax, _mm512_set1_ps(0.625f), _CMP_LT_OQ), small);
  return keep_nan(x, with_sign_of(r, x));
}

template <VecFn Fn>
inline __m512 apply(__m512 v) {
  const __m512 half_v = _mm512_set1_ps(0.5f), one = _mm512_set1_ps(1.0f);
  if constexpr (Fn == VecFn::Silu) return _mm512_mul_ps(v, sigmoid_ps(v));
  if constexpr (Fn == VecFn::Sigmoid) return sigmoid_ps(v);
  if constexpr (Fn == VecFn::GeluErf) {
    return _mm512_mul_ps(_mm512_mul_ps(half_v, v), _mm512_add_ps(one, erf_ps(_mm512_mul_ps(v, _mm512_set1_ps(0.70710678118654752f)))));
  }
  if constexpr (Fn == VecFn::GeluTanh) {
    const __m512 inner = _mm512_mul_ps(_mm512_set1_ps(0.7978845608028654f),
                                       _mm512_fmadd_ps(_mm512_mul_ps(_mm512_set1_ps(0.044715f), v), _mm512_mul_ps(v, v), v));
    return _mm512_mul_ps(_mm512_mul_ps(half_v, v), _mm512_add_ps(one, tanh_ps(inner)));
  }
  if constexpr (Fn == VecFn::Exp) return exp_full_ps(v);
  if constexpr (Fn == VecFn::Tanh) return tanh_ps(v);
  if constexpr (Fn == VecFn::Erf) return erf_ps(v);
  return v;
}

// Two vectors per step keep both FMA units busy through the long dependency chains; the partial
// vector at the end goes through the same formula under a mask.
template <VecFn Fn>
void map(const float* x, float* y, int64_t n) {
  int64_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m512 a = apply<Fn>(_mm512_loadu_ps(x + i));
    const __m512 b = apply<Fn>(_mm512_loadu_ps(x + i + 16));
    _mm512_storeu_ps(y + i, a);
    _mm512_storeu_ps(y + i + 16, b);
  }
  for (; i < n; i += 16) {
    const __mmask16 m = n - i >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << (n - i)) - 1);
    _mm512_mask_storeu_ps(y + i, m, apply<Fn>(_mm512_maskz_loadu_ps(m, x + i)));
  }
}

}  // namespace

void map_f32(VecFn fn, const float* x, float* y, int64_t n) {
  switch (fn) {
    case VecFn::Silu: return map<VecFn::Silu>(x, y, n);
    case VecFn::Sigmoid: return map<VecFn::Sigmoid>(x, y, n);
    case VecFn::GeluErf: return map<VecFn::GeluErf>(x, y, n);
    case VecFn::GeluTanh: return map<VecFn::GeluTanh>(x, y, n);
    case VecFn::Exp: return map<VecFn::Exp>(x, y, n);
    case VecFn::Tanh: return map<VecFn::Tanh>(x, y, n);
    case VecFn::Erf: return map<VecFn::Erf>(x, y, n);
  }
}

}  // namespace vt::avx512

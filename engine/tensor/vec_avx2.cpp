// AVX2/FMA/F16C kernels (this file alone is built with those instructions; vec.cpp calls it only
// when the CPU has them).
#include <immintrin.h>

#include <cstring>

#include "tensor/fp16.h"
#include "tensor/quant.h"
#include "tensor/vec.h"

namespace vt::avx2 {
namespace {

inline float hsum(__m256 v) {
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_movehdup_ps(s));
  return _mm_cvtss_f32(s);
}

inline float half(uint16_t h) { return _cvtsh_ss(h); }

// 8 signed bytes to 8 floats.
inline __m256 bytes_to_ps(__m128i b) { return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(b)); }

// Dot of 16 signed bytes with 16 floats.
inline __m256 dot16(__m128i q, const float* y, __m256 acc) {
  acc = _mm256_fmadd_ps(bytes_to_ps(q), _mm256_loadu_ps(y), acc);
  return _mm256_fmadd_ps(bytes_to_ps(_mm_srli_si128(q, 8)), _mm256_loadu_ps(y + 8), acc);
}

float dot_f32(const float* x, const float* y, int64_t k) {
  __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
  int64_t i = 0;
  for (; i + 32 <= k; i += 32) {
    a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i), a0);
    a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 8), _mm256_loadu_ps(y + i + 8), a1);
    a2 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 16), _mm256_loadu_ps(y + i + 16), a2);
    a3 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 24), _mm256_loadu_ps(y + i + 24), a3);
  }
  for (; i + 8 <= k; i += 8) a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i), a0);
  float s = hsum(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)));
  for (; i < k; ++i) s += x[i] * y[i];
  return s;
}

float dot_f16(const uint16_t* x, const float* y, int64_t k) {
  __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
  int64_t i = 0;
  auto ld = [&](int64_t j) { return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + j))); };
  for (; i + 32 <= k; i += 32) {
    a0 = _mm256_fmadd_ps(ld(i), _mm256_loadu_ps(y + i), a0);
    a1 = _mm256_fmadd_ps(ld(i + 8), _mm256_loadu_ps(y + i + 8), a1);
    a2 = _mm256_fmadd_ps(ld(i + 16), _mm256_loadu_ps(y + i + 16), a2);
    a3 = _mm256_fmadd_ps(ld(i + 24), _mm256_loadu_ps(y + i + 24), a3);
  }
  for (; i + 8 <= k; i += 8) a0 = _mm256_fmadd_ps(ld(i), _mm256_loadu_ps(y + i), a0);
  float s = hsum(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)));
  for (; i < k; ++i) s += half(x[i]) * y[i];
  return s;
}

float dot_q8_0(const BlockQ8_0* b, const float* y, int64_t k) {
  __m256 acc = _mm256_setzero_ps();
  for (int64_t i = 0; i < k / kQK; ++i, y += kQK) {
    const __m128i q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b[i].qs));
    const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b[i].qs + 16));
    __m256 s = dot16(q1, y + 16, dot16(q0, y, _mm256_setzero_ps()));
    acc = _mm256_fmadd_ps(_mm256_set1_ps(half(b[i].d)), s, acc);
  }
  return hsum(acc);
}

float dot_q4_0(const BlockQ4_0* b, const float* y, int64_t k) {
  __m256 acc = _mm256_setzero_ps();
  const __m128i low = _mm_set1_epi8(0x0F), eight = _mm_set1_epi8(8);
  for (int64_t i = 0; i < k / kQK; ++i, y += kQK) {
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b[i].qs));
    const __m128i lo = _mm_sub_epi8(_mm_and_si128(q, low), eight);
    const __m128i hi = _mm_sub_epi8(_mm_and_si128(_mm_srli_epi16(q, 4), low), eight);
    __m256 s = dot16(hi, y + 16, dot16(lo, y, _mm256_setzero_ps()));
    acc = _mm256_fmadd_ps(_mm256_set1_ps(half(b[i].d)), s, acc);
  }
  return hsum(acc);
}

inline __m256 sum32(const float* y) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(y), _mm256_loadu_ps(y + 8)),
                       _mm256_add_ps(_mm256_loadu_ps(y + 16), _mm256_loadu_ps(y + 24)));
}

float dot_q4_k(const BlockQ4_K* b, const float* y, int64_t k) {
  __m256 acc = _mm256_setzero_ps();
  const __m128i low = _mm_set1_epi8(0x0F);
  for (int64_t i = 0; i < k / kQK_K; ++i) {
    const float d = half(b[i].d), dmin = half(b[i].dmin);
    const uint8_t* qs = b[i].qs;
    for (int j = 0; j < 4; ++j, qs += 32, y += 64) {
      uint8_t sc0, m0, sc1, m1;
      k_scale_min(2 * j, b[i].scales, &sc0, &m0);
      k_scale_min(2 * j + 1, b[i].scales, &sc1, &m1);
      const __m128i q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qs));
      const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qs + 16));
      __m256 s0 = dot16(_mm_and_si128(q1, low), y + 16, dot16(_mm_and_si128(q0, low), y, _mm256_setzero_ps()));
      __m256 s1 = dot16(_mm_and_si128(_mm_srli_epi16(q1, 4), low), y + 48,
                        dot16(_mm_and_si128(_mm_srli_epi16(q0, 4), low), y + 32, _mm256_setzero_ps()));
      acc = _mm256_fmadd_ps(_mm256_set1_ps(d * sc0), s0, acc);
      acc = _mm256_fmadd_ps(_mm256_set1_ps(d * sc1), s1, acc);
      acc = _mm256_fnmadd_ps(_mm256_set1_ps(dmin * m0), sum32(y), acc);
      acc = _mm256_fnmadd_ps(_mm256_set1_ps(dmin * m1), sum32(y + 32), acc);
    }
  }
  return hsum(acc);
}

void f16_to_f32(const uint16_t* x, float* y, int64_t n) {
  int64_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_ps(y + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i))));
  for (; i < n; ++i) y[i] = half(x[i]);
}

// C[R x 8V] (+)= A[R x k] B[k x 8V] with R rows of A broadcast against V vectors of B.
template <int R, int V>
inline void micro(int64_t k, const float* a, int64_t lda, const float* b, int64_t ldb, float* c, int64_t ldc,
                  bool accumulate) {
  __m256 acc[R][V];
  for (int r = 0; r < R; ++r)
    for (int v = 0; v < V; ++v) acc[r][v] = accumulate ? _mm256_loadu_ps(c + r * ldc + 8 * v) : _mm256_setzero_ps();
  for (int64_t l = 0; l < k; ++l) {
    __m256 bv[V];
    for (int v = 0; v < V; ++v) bv[v] = _mm256_loadu_ps(b + l * ldb + 8 * v);
    for (int r = 0; r < R; ++r) {
      const __m256 av = _mm256_broadcast_ss(a + r * lda + l);
      for (int v = 0; v < V; ++v) acc[r][v] = _mm256_fmadd_ps(av, bv[v], acc[r][v]);
    }
  }
  for (int r = 0; r < R; ++r)
    for (int v = 0; v < V; ++v) _mm256_storeu_ps(c + r * ldc + 8 * v, acc[r][v]);
}

template <int R>
void rows(int64_t n, int64_t k, const float* a, int64_t lda, const float* b, int64_t ldb, float* c, int64_t ldc,
          bool accumulate) {
  int64_t j = 0;
  for (; j + 16 <= n; j += 16) micro<R, 2>(k, a, lda, b + j, ldb, c + j, ldc, accumulate);
  for (; j + 8 <= n; j += 8) micro<R, 1>(k, a, lda, b + j, ldb, c + j, ldc, accumulate);
  if (j < n) portable::tile_gemm(R, n - j, k, a, lda, b + j, ldb, c + j, ldc, accumulate);
}

// exp(x) for x in [-87, 88] (Cody-Waite reduction, degree-6 polynomial).
inline __m256 exp_ps(__m256 x) {
  const __m256 log2e = _mm256_set1_ps(1.44269504f), ln2_hi = _mm256_set1_ps(0.693359375f),
               ln2_lo = _mm256_set1_ps(-2.12194440e-4f);
  x = _mm256_min_ps(x, _mm256_set1_ps(88.0f));
  const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, log2e), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m256 r = _mm256_fnmadd_ps(n, ln2_hi, x);
  r = _mm256_fnmadd_ps(n, ln2_lo, r);
  __m256 p = _mm256_set1_ps(1.9875691500e-4f);
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
  p = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
  const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
  return _mm256_mul_ps(p, _mm256_castsi256_ps(e));
}

}  // namespace

float dot_row(Type type, const void* row, const float* y, int64_t k) {
  switch (type) {
    case Type::F32: return dot_f32(static_cast<const float*>(row), y, k);
    case Type::F16: return dot_f16(static_cast<const uint16_t*>(row), y, k);
    case Type::Q8_0: return dot_q8_0(static_cast<const BlockQ8_0*>(row), y, k);
    case Type::Q4_0: return dot_q4_0(static_cast<const BlockQ4_0*>(row), y, k);
    case Type::Q4_K: return dot_q4_k(static_cast<const BlockQ4_K*>(row), y, k);
    default: break;
  }
  // Other types: whole blocks converted to floats, then the F32 dot.
  const TypeConversions* tc = get_type_traits(type);
  const int64_t bs = tc->traits->block_size;
  const int64_t step = bs < 256 ? 256 : bs;
  alignas(32) float tmp[256];
  float sum = 0;
  const char* p = static_cast<const char*>(row);
  for (int64_t i = 0; i < k; i += step) {
    const int64_t n = k - i < step ? k - i : step;
    tc->to_float(p + (i / bs) * tc->traits->type_size, tmp, n);
    sum += dot_f32(tmp, y + i, n);
  }
  return sum;
}

void row_to_f32(Type type, const void* src, float* dst, int64_t n) {
  if (type == Type::F16) {
    f16_to_f32(static_cast<const uint16_t*>(src), dst, n);
  } else {
    get_type_traits(type)->to_float(src, dst, n);
  }
}

void tile_gemm(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* b, int64_t ldb, float* c,
               int64_t ldc, bool accumulate) {
  int64_t i = 0;
  for (; i + 6 <= m; i += 6) rows<6>(n, k, a + i * lda, lda, b, ldb, c + i * ldc, ldc, accumulate);
  for (; i + 4 <= m; i += 4) rows<4>(n, k, a + i * lda, lda, b, ldb, c + i * ldc, ldc, accumulate);
  for (; i < m; ++i) rows<1>(n, k, a + i * lda, lda, b, ldb, c + i * ldc, ldc, accumulate);
}

float exp_shifted_sum(float* x, int64_t n, float max) {
  const __m256 vmax = _mm256_set1_ps(max), cutoff = _mm256_set1_ps(-87.0f);
  __m256 acc = _mm256_setzero_ps();
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(x + i), vmax);
    const __m256 e = _mm256_and_ps(exp_ps(d), _mm256_cmp_ps(d, cutoff, _CMP_GE_OQ));
    _mm256_storeu_ps(x + i, e);
    acc = _mm256_add_ps(acc, e);
  }
  float sum = hsum(acc);
  if (i < n) sum += portable::exp_shifted_sum(x + i, n - i, max);
  return sum;
}

}  // namespace vt::avx2

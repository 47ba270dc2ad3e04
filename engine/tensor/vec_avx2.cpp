// AVX2/FMA/F16C kernels: only the functions of this file use those instructions, and vec.cpp
// calls them only when the CPU has them.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tensor/fp16.h"
#include "tensor/quant.h"
#include "tensor/vec.h"

// Everything defined from here on may use AVX2, FMA and F16C. The headers above stay portable:
// their inline functions and templates are shared with the rest of the program, which must run
// on any x86-64 CPU.
#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c")

#include "tensor/vec_avx2_inl.h"

namespace vt::avx2 {
namespace {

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

// Eight 16-bit floats widened to F32: F16 by conversion; BF16 (the upper half of an F32) by one
// byte shuffle of the eight halves, loaded into both lanes, into the upper halves of 32-bit lanes.
template <bool kBf16>
inline __m256 load_halves(const uint16_t* p) {
  const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (kBf16) {
    const __m256i spread = _mm256_setr_epi8(-1, -1, 0, 1, -1, -1, 2, 3, -1, -1, 4, 5, -1, -1, 6, 7,  //
                                            -1, -1, 8, 9, -1, -1, 10, 11, -1, -1, 12, 13, -1, -1, 14, 15);
    return _mm256_castsi256_ps(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(h), spread));
  }
  return _mm256_cvtph_ps(h);
}

// Eight accumulators, so that the multiply-adds of one step do not wait on those of the last.
template <bool kBf16>
float dot_halves(const uint16_t* x, const float* y, int64_t k) {
  __m256 a[8];
  for (__m256& v : a) v = _mm256_setzero_ps();
  int64_t i = 0;
  for (; i + 64 <= k; i += 64)
    for (int j = 0; j < 8; ++j)
      a[j] = _mm256_fmadd_ps(load_halves<kBf16>(x + i + 8 * j), _mm256_loadu_ps(y + i + 8 * j), a[j]);
  for (; i + 8 <= k; i += 8) a[0] = _mm256_fmadd_ps(load_halves<kBf16>(x + i), _mm256_loadu_ps(y + i), a[0]);
  for (int j = 0; j < 4; ++j) a[j] = _mm256_add_ps(a[j], a[j + 4]);
  float s = hsum(_mm256_add_ps(_mm256_add_ps(a[0], a[1]), _mm256_add_ps(a[2], a[3])));
  for (; i < k; ++i) s += (kBf16 ? bf16_to_fp32(x[i]) : half(x[i])) * y[i];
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
inline void micro(int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const float* b, int64_t ldb, float* c,
                  int64_t ldc, bool accumulate) {
  // Loops over the fixed extents are unrolled first so that the accumulators become registers.
  __m256 acc[R][V];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) acc[r][v] = accumulate ? _mm256_loadu_ps(c + r * ldc + 8 * v) : _mm256_setzero_ps();
  for (int64_t l = 0; l < k; ++l, b += ldb) {
    __m256 bv[V];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) bv[v] = _mm256_loadu_ps(b + 8 * v);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      const __m256 av = _mm256_broadcast_ss(a + r * a_rs + l * a_cs);
#pragma GCC unroll 4
      for (int v = 0; v < V; ++v) acc[r][v] = _mm256_fmadd_ps(av, bv[v], acc[r][v]);
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) _mm256_storeu_ps(c + r * ldc + 8 * v, acc[r][v]);
}

// The last columns of C, fewer than 8: one vector of B per row of it, masked to the columns.
template <int R>
inline void micro_tail(int64_t n, int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const float* b, int64_t ldb,
                       float* c, int64_t ldc, bool accumulate) {
  const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  __m256 acc[R];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) acc[r] = accumulate ? _mm256_maskload_ps(c + r * ldc, keep) : _mm256_setzero_ps();
  for (int64_t l = 0; l < k; ++l, b += ldb) {
    const __m256 bv = _mm256_maskload_ps(b, keep);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) acc[r] = _mm256_fmadd_ps(_mm256_broadcast_ss(a + r * a_rs + l * a_cs), bv, acc[r]);
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) _mm256_maskstore_ps(c + r * ldc, keep, acc[r]);
}

template <int R>
void rows(int64_t n, int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const float* b, int64_t ldb, float* c,
          int64_t ldc, bool accumulate) {
  int64_t j = 0;
  for (; j + 16 <= n; j += 16) micro<R, 2>(k, a, a_rs, a_cs, b + j, ldb, c + j, ldc, accumulate);
  for (; j + 8 <= n; j += 8) micro<R, 1>(k, a, a_rs, a_cs, b + j, ldb, c + j, ldc, accumulate);
  if (j < n) micro_tail<R>(n - j, k, a, a_rs, a_cs, b + j, ldb, c + j, ldc, accumulate);
}

// exp(x) (Cody-Waite reduction, degree-6 polynomial); below -87 the result is about 1e-38.
inline __m256 exp_ps(__m256 x) {
  x = _mm256_max_ps(x, _mm256_set1_ps(-87.0f));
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

inline __m256 madd_ub(__m256i u, __m256i s) {
  return _mm256_cvtepi32_ps(_mm256_madd_epi16(_mm256_maddubs_epi16(u, s), _mm256_set1_epi16(1)));
}


// The Q8_0 dot keeps four accumulators so that consecutive blocks do not wait on one another's
// multiply-add. block(b, acc) adds block b of the row.
template <typename F>
float blocks_sum(int64_t nb, F block) {
  __m256 acc0 = _mm256_setzero_ps(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
  int64_t b = 0;
  for (; b + 4 <= nb; b += 4) {
    acc0 = block(b, acc0);
    acc1 = block(b + 1, acc1);
    acc2 = block(b + 2, acc2);
    acc3 = block(b + 3, acc3);
  }
  for (; b < nb; ++b) acc0 = block(b, acc0);
  return hsum(_mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3)));
}

float dot_q8_0_y8(const BlockQ8_0* x, const Y8& y, int64_t k) {
  return blocks_sum(k / 32, [&](int64_t b, __m256 acc) {
    const __m256i qx = load32(x[b].qs), qy = load32(y.qs + 32 * b);
    const __m256 dot = madd_ub(_mm256_sign_epi8(qx, qx), _mm256_sign_epi8(qy, qx));
    return _mm256_fmadd_ps(_mm256_set1_ps(half(x[b].d) * y.d[b]), dot, acc);
  });
}

float dot_q4_0_y8(const BlockQ4_0* x, const Y8& y, int64_t k) {
  // Unsigned nibbles times signed activations, eight blocks at a time; the offset of 8 comes off
  // in the integers (8 x the block's activation sum). Both halves of a block come from one
  // 16-byte load, shifted by 0 (low lane) and 4 (high lane).
  const __m256i low = _mm256_set1_epi8(0x0F), shift = _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4);
  const int64_t nb = k / 32;
  __m256 acc = _mm256_setzero_ps();
  // Blocks b0 .. b0 + n - 1 (n <= 8); the scales, sums and products of missing blocks are zero.
  auto eight = [&](int64_t b0, int n, const float* dy, const int32_t* ysum) {
    __m256i p[8];
    uint64_t d[2] = {0, 0};
    for (int i = 0; i < 8; ++i) {
      if (i >= n) {
        p[i] = _mm256_setzero_si256();
        continue;
      }
      const BlockQ4_0& blk = x[b0 + i];
      const __m256i q = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blk.qs)));
      p[i] = _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srlv_epi32(q, shift), low), load32(y.qs + 32 * (b0 + i)));
      d[i / 4] |= static_cast<uint64_t>(blk.d) << (16 * (i % 4));
    }
    const __m256i sums = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ysum));
    const __m256i dot = _mm256_sub_epi32(fold8(p, _mm256_set1_epi16(1)), _mm256_slli_epi32(sums, 3));
    const __m256 dx = _mm256_cvtph_ps(_mm_set_epi64x(static_cast<int64_t>(d[1]), static_cast<int64_t>(d[0])));
    acc = _mm256_fmadd_ps(_mm256_mul_ps(dx, _mm256_loadu_ps(dy)), _mm256_cvtepi32_ps(dot), acc);
  };
  by_eight_blocks(nb, y, eight);
  return hsum(acc);
}

float dot_q4_k_y8(const BlockQ4_K* x, const Y8& y, int64_t k) {
  // Per super-block: the folded sub-block sums times their 6-bit scales (in the integers), times
  // d * dy_j; the mins term dmin * sum_j dy_j * m_j * sum_j likewise with the activation sums.
  __m256 acc = _mm256_setzero_ps(), mins = acc;
  const __m256i low = _mm256_set1_epi8(0x0F);
  for (int64_t b = 0; b < k / kQK_K; ++b) {
    __m128 dm;
    __m256 dy;
    const __m128i sm = k_block_start(x[b], y, b, &dm, &dy, &mins);
    const __m256i sc16 = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(sm, sm));  // scale j in both halves of lane j
    const int8_t* yq = y.qs + 256 * b;
    __m256i p[8];
    for (int j = 0; j < 4; ++j) {
      const __m256i qs = load32(x[b].qs + 32 * j);
      p[2 * j] = _mm256_maddubs_epi16(_mm256_and_si256(qs, low), load32(yq + 64 * j));
      p[2 * j + 1] = _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(qs, 4), low), load32(yq + 64 * j + 32));
    }
    acc = _mm256_fmadd_ps(_mm256_mul_ps(_mm256_broadcastss_ps(dm), dy), _mm256_cvtepi32_ps(fold8(p, sc16)), acc);
  }
  return hsum(_mm256_sub_ps(acc, mins));
}

// The Q4_K dot with C columns at once, the columns' values reordered by y8_prepare_columns: each
// super-block's levels, scales and mins are unpacked once for all of them, as four vectors whose
// 32-bit lane (h, i) (i in each 128-bit half h) holds four levels of sub-block 2i (low nibbles)
// and of 2i + 1 (high nibbles). Against activations in the same order, the products of a column
// add up lane by lane, without folding: four products of even sub-blocks give lane (h, i) its
// sub-block's half h, as four of odd ones do. Every column gets exactly the arithmetic of
// dot_q4_k_y8: the same integer sums per sub-block, in the same lanes, the same floats after them.
template <int C>
void dot_q4_k_y8_columns(const BlockQ4_K* x, const Y8* y, int64_t k, float* out) {
  __m256 acc[C], mins[C];
  for (int c = 0; c < C; ++c) acc[c] = mins[c] = _mm256_setzero_ps();
  const __m256i low = _mm256_set1_epi8(0x0F);
  const __m256i evens_odds = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7), in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int64_t b = 0; b < k / kQK_K; ++b) {
    const __m128i sm = k_scales_mins(x[b].scales);
    // Scale 2i in both halves of lane i and 2i + 1 in those of lane 4 + i, as the sums come.
    const __m256i sc16 = _mm256_permutevar8x32_epi32(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(sm, sm)), evens_odds);
    const __m256i mn = _mm256_cvtepu8_epi32(_mm_srli_si128(sm, 8));
    uint32_t dd;
    std::memcpy(&dd, &x[b].d, sizeof dd);
    const __m128 dm = _mm_cvtph_ps(_mm_cvtsi32_si128(static_cast<int>(dd)));
    const __m256 d = _mm256_broadcastss_ps(dm), dmin = _mm256_broadcastss_ps(_mm_movehdup_ps(dm));
    __m256i u[4], q[8];
    q4_k_words(x[b].qs, u);
    for (int s = 0; s < 4; ++s) {
      q[2 * s] = _mm256_and_si256(u[s], low);
      q[2 * s + 1] = _mm256_and_si256(_mm256_srli_epi16(u[s], 4), low);
    }
    for (int c = 0; c < C; ++c) {
      const __m256 dy = _mm256_loadu_ps(y[c].d + 8 * b);
      const __m256i ysum = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y[c].sum + 8 * b));
      mins[c] = _mm256_fmadd_ps(_mm256_mul_ps(dmin, dy), _mm256_cvtepi32_ps(_mm256_mullo_epi32(mn, ysum)), mins[c]);
      const int8_t* yq = y[c].qs + 256 * b;
      __m256i even = _mm256_maddubs_epi16(q[0], load32(yq)), odd = _mm256_maddubs_epi16(q[1], load32(yq + 32));
      for (int s = 1; s < 4; ++s) {
        even = _mm256_add_epi16(even, _mm256_maddubs_epi16(q[2 * s], load32(yq + 64 * s)));
        odd = _mm256_add_epi16(odd, _mm256_maddubs_epi16(q[2 * s + 1], load32(yq + 64 * s + 32)));
      }
      // Halves added: lanes 0-3 sub-blocks 0, 2, 4, 6; lanes 4-7 sub-blocks 1, 3, 5, 7.
      const __m256i sums = _mm256_add_epi16(_mm256_permute2x128_si256(even, odd, 0x20), _mm256_permute2x128_si256(even, odd, 0x31));
      const __m256i dot = _mm256_permutevar8x32_epi32(_mm256_madd_epi16(sums, sc16), in_order);
      acc[c] = _mm256_fmadd_ps(_mm256_mul_ps(d, dy), _mm256_cvtepi32_ps(dot), acc[c]);
    }
  }
  for (int c = 0; c < C; ++c) out[c] = hsum(_mm256_sub_ps(acc[c], mins[c]));
}

// Horner's rule over coefficients from the highest power down.
template <size_t N>
inline __m256 poly(__m256 x, const float (&c)[N]) {
  __m256 p = _mm256_set1_ps(c[0]);
  for (size_t i = 1; i < N; ++i) p = _mm256_fmadd_ps(p, x, _mm256_set1_ps(c[i]));
  return p;
}

inline __m256 abs_ps(__m256 x) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x); }
inline __m256 sign_of(__m256 x) { return _mm256_and_ps(_mm256_set1_ps(-0.0f), x); }
// NaN lanes of x passed through to r (the clamps above them would have replaced them).
inline __m256 keep_nan(__m256 x, __m256 r) { return _mm256_blendv_ps(r, x, _mm256_cmp_ps(x, x, _CMP_UNORD_Q)); }

// exp(x) over the whole float range: infinity above ln(FLT_MAX), subnormal results down to
// 2^-149 and 0 below. The power of two is applied in two halves so that neither overflows.
inline __m256 exp_full_ps(__m256 x) {
  const __m256 xc = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-104.0f)), _mm256_set1_ps(88.8f));
  const __m256 n = _mm256_round_ps(_mm256_mul_ps(xc, _mm256_set1_ps(1.44269504f)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), xc);
  r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
  constexpr float kExp[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f, 4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};
  const __m256 p = _mm256_fmadd_ps(poly(r, kExp), _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
  const __m256i ni = _mm256_cvtps_epi32(n);
  const __m256i n1 = _mm256_srai_epi32(ni, 1), n2 = _mm256_sub_epi32(ni, n1);
  const __m256i bias = _mm256_set1_epi32(127);
  const __m256 s1 = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(n1, bias), 23));
  const __m256 s2 = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(n2, bias), 23));
  __m256 e = _mm256_mul_ps(_mm256_mul_ps(p, s1), s2);
  e = _mm256_blendv_ps(e, _mm256_set1_ps(INFINITY), _mm256_cmp_ps(x, _mm256_set1_ps(88.7228394f), _CMP_GT_OQ));
  e = _mm256_and_ps(e, _mm256_cmp_ps(x, _mm256_set1_ps(-103.972084f), _CMP_GE_OQ));
  return keep_nan(x, e);
}

// 1 / (1 + exp(-x)), as exp(x) / (1 + exp(x)) for negative x so that small results keep their precision.
inline __m256 sigmoid_ps(__m256 x) {
  const __m256 e = exp_full_ps(_mm256_sub_ps(_mm256_setzero_ps(), abs_ps(x)));
  const __m256 s = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_add_ps(_mm256_set1_ps(1.0f), e));
  return _mm256_blendv_ps(s, _mm256_mul_ps(e, s), x);  // the sign bit picks the negative form
}

// erf: x P(x^2) below 1; 1 - exp(-x^2) Q(x) up to 3.92 (Q fitted to erfc(x) exp(x^2)); 1 beyond.
inline __m256 erf_ps(__m256 x) {
  constexpr float kSmall[] = {7.897490618e-05f, -8.024124849e-04f, 5.190025535e-03f, -2.685479213e-02f,
                              1.128361196e-01f, -3.761262879e-01f, 1.128379166e+00f};
  constexpr float kLarge[] = {-2.735576510e-05f, 8.021891830e-05f, -1.346318312e-04f, 3.306523947e-04f,
                              -9.092011773e-04f, 2.227315595e-03f, -5.216743717e-03f, 1.189592213e-02f,
                              -2.616754291e-02f, 5.525639575e-02f, -1.115169118e-01f, 2.138206730e-01f};
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 ax = abs_ps(x);
  const __m256 small = _mm256_mul_ps(ax, poly(_mm256_mul_ps(ax, ax), kSmall));
  const __m256 ab = _mm256_min_ps(_mm256_max_ps(ax, one), _mm256_set1_ps(3.92f));
  const __m256 t = _mm256_mul_ps(_mm256_sub_ps(ab, _mm256_set1_ps(2.46f)), _mm256_set1_ps(1.0f / 1.46f));
  const __m256 e = exp_full_ps(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(ab, ab)));
  __m256 r = _mm256_fnmadd_ps(e, poly(t, kLarge), one);
  r = _mm256_blendv_ps(r, one, _mm256_cmp_ps(ax, _mm256_set1_ps(3.92f), _CMP_GT_OQ));
  r = _mm256_blendv_ps(r, small, _mm256_cmp_ps(ax, one, _CMP_LT_OQ));
  return keep_nan(x, _mm256_or_ps(r, sign_of(x)));
}

// tanh: x + x^3 P(x^2) below 0.625, 1 - 2 / (exp(2|x|) + 1) above (1 from 9.1 on), sign kept.
inline __m256 tanh_ps(__m256 x) {
  constexpr float kSmall[] = {-6.154232493e-03f, 2.104486965e-02f, -5.386368894e-02f, 1.333288833e-01f, -3.333333135e-01f};
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 ax = abs_ps(x);
  const __m256 u = _mm256_mul_ps(ax, ax);
  const __m256 small = _mm256_fmadd_ps(_mm256_mul_ps(ax, u), poly(u, kSmall), ax);
  const __m256 e = exp_full_ps(_mm256_add_ps(_mm256_min_ps(ax, _mm256_set1_ps(9.1f)), _mm256_min_ps(ax, _mm256_set1_ps(9.1f))));
  const __m256 large = _mm256_sub_ps(one, _mm256_div_ps(_mm256_set1_ps(2.0f), _mm256_add_ps(e, one)));
  const __m256 r = _mm256_blendv_ps(large, small, _mm256_cmp_ps(ax, _mm256_set1_ps(0.625f), _CMP_LT_OQ));
  return keep_nan(x, _mm256_or_ps(r, sign_of(x)));
}

inline __m256 apply(VecFn fn, __m256 v) {
  const __m256 half_v = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
  switch (fn) {
    case VecFn::Silu: return _mm256_mul_ps(v, sigmoid_ps(v));
    case VecFn::Sigmoid: return sigmoid_ps(v);
    case VecFn::GeluErf:
      return _mm256_mul_ps(_mm256_mul_ps(half_v, v), _mm256_add_ps(one, erf_ps(_mm256_mul_ps(v, _mm256_set1_ps(0.70710678118654752f)))));
    case VecFn::GeluTanh: {
      const __m256 inner = _mm256_mul_ps(_mm256_set1_ps(0.7978845608028654f),
                                         _mm256_fmadd_ps(_mm256_mul_ps(_mm256_set1_ps(0.044715f), v), _mm256_mul_ps(v, v), v));
      return _mm256_mul_ps(_mm256_mul_ps(half_v, v), _mm256_add_ps(one, tanh_ps(inner)));
    }
    case VecFn::Exp: return exp_full_ps(v);
    case VecFn::Tanh: return tanh_ps(v);
    case VecFn::Erf: return erf_ps(v);
  }
  return v;
}

}  // namespace

void map_f32(VecFn fn, const float* x, float* y, int64_t n) {
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(y + i, apply(fn, _mm256_loadu_ps(x + i)));
  if (i < n) {  // the tail through the same vector code, so that every element gets one formula
    alignas(32) float buf[8] = {};
    std::memcpy(buf, x + i, static_cast<size_t>(n - i) * sizeof(float));
    _mm256_store_ps(buf, apply(fn, _mm256_load_ps(buf)));
    std::memcpy(y + i, buf, static_cast<size_t>(n - i) * sizeof(float));
  }
}

void quantize_y8(const float* y, void* out, int64_t k) {
  const Y8Out o = y8_out(out, k);
  int8_t* qs = o.qs;
  const __m256 sign = _mm256_set1_ps(-0.0f);
  for (int64_t b = 0; b < k / 32; ++b, y += 32) {
    __m256 v[4], amax = _mm256_setzero_ps();
    for (int i = 0; i < 4; ++i) {
      v[i] = _mm256_loadu_ps(y + 8 * i);
      amax = _mm256_max_ps(amax, _mm256_andnot_ps(sign, v[i]));
    }
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(amax), _mm256_extractf128_ps(amax, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_movehdup_ps(m));
    const float d = _mm_cvtss_f32(m) / 127.0f;
    const __m256 id = _mm256_set1_ps(d > 0 ? 1.0f / d : 0.0f);
    __m256i q[4];
    for (int i = 0; i < 4; ++i)
      q[i] = _mm256_cvtps_epi32(_mm256_round_ps(_mm256_mul_ps(v[i], id), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    // The sums of the two halves of 16: [lo hi lo hi] after the additions.
    __m256i h = _mm256_hadd_epi32(_mm256_add_epi32(q[0], q[1]), _mm256_add_epi32(q[2], q[3]));
    h = _mm256_hadd_epi32(h, h);
    const __m128i s4 = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    // Pack 32 int32 to int8 in element order (packs work per 128-bit lane; permute restores order).
    const __m256i p01 = _mm256_packs_epi32(q[0], q[1]), p23 = _mm256_packs_epi32(q[2], q[3]);
    __m256i p = _mm256_packs_epi16(p01, p23);
    p = _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(qs + 32 * b), p);
    o.d[b] = d;
    const int32_t lo = _mm_cvtsi128_si32(s4), hi = _mm_extract_epi32(s4, 1);
    o.sum[b] = lo + hi;
    o.sum16[2 * b] = static_cast<int16_t>(lo);
    o.sum16[2 * b + 1] = static_cast<int16_t>(hi);
  }
}

float dot_row_y8(Type type, const void* row, const Y8& y, int64_t k) {
  switch (type) {
    case Type::Q8_0: return dot_q8_0_y8(static_cast<const BlockQ8_0*>(row), y, k);
    case Type::Q4_0: return dot_q4_0_y8(static_cast<const BlockQ4_0*>(row), y, k);
    case Type::Q4_K: return dot_q4_k_y8(static_cast<const BlockQ4_K*>(row), y, k);
    default: return dot_row_y8_levels(type, row, y, k);
  }
}

void y8_prepare_columns(Type type, void* column, int64_t k) {
  if (type != Type::Q4_K) return;
  // Per block of 256: byte e of word i of 128-bit half h of vector 2s (+1) takes element
  // 4 (s + 4h) + e of sub-block 2i (2i + 1), the order of the levels in dot_q4_k_y8_columns.
  int8_t* qs = y8_out(column, k).qs;
  for (int64_t b = 0; b < k / kQK_K; ++b, qs += kQK_K) {
    int8_t v[kQK_K];
    for (int s = 0; s < 4; ++s)
      for (int odd = 0; odd < 2; ++odd)
        for (int h = 0; h < 2; ++h)
          for (int i = 0; i < 4; ++i)
            std::memcpy(v + 64 * s + 32 * odd + 16 * h + 4 * i, qs + 32 * (2 * i + odd) + 4 * (s + 4 * h), 4);
    std::memcpy(qs, v, sizeof v);
  }
}

void dot_row_y8_columns(Type type, const void* row, const void* columns, size_t column_bytes, int64_t n, int64_t k,
                        float* out) {
  const char* col = static_cast<const char*>(columns);
  if (type != Type::Q4_K) {
    for (int64_t j = 0; j < n; ++j) out[j] = avx2::dot_row_y8(type, row, y8_view(col + j * column_bytes, k), k);
    return;
  }
  const BlockQ4_K* x = static_cast<const BlockQ4_K*>(row);
  in_column_groups(columns, column_bytes, n, k, out,
                   [&]<int C>(const Y8* y, float* o) { dot_q4_k_y8_columns<C>(x, y, k, o); });
}

float dot_row(Type type, const void* row, const float* y, int64_t k) {
  switch (type) {
    case Type::F32: return dot_f32(static_cast<const float*>(row), y, k);
    case Type::F16: return dot_halves<false>(static_cast<const uint16_t*>(row), y, k);
    case Type::BF16: return dot_halves<true>(static_cast<const uint16_t*>(row), y, k);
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

void f32_to_f16_row(const float* src, uint16_t* dst, int64_t n) {
  int64_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  for (; i < n; ++i) dst[i] = fp32_to_fp16(src[i]);
}

void tile_gemm(int64_t m, int64_t n, int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const float* b,
               int64_t ldb, float* c, int64_t ldc, bool accumulate) {
  int64_t i = 0;
  for (; i + 6 <= m; i += 6) rows<6>(n, k, a + i * a_rs, a_rs, a_cs, b, ldb, c + i * ldc, ldc, accumulate);
  for (; i + 4 <= m; i += 4) rows<4>(n, k, a + i * a_rs, a_rs, a_cs, b, ldb, c + i * ldc, ldc, accumulate);
  for (; i < m; ++i) rows<1>(n, k, a + i * a_rs, a_rs, a_cs, b, ldb, c + i * ldc, ldc, accumulate);
}

// Eight F16 values widened.
inline __m256 h8(const uint16_t* p) { return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }

// The order of dot_f32, each half widened as it is loaded.
float dot_f16_f32(const uint16_t* x, const float* y, int64_t k) {
  __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
  int64_t i = 0;
  for (; i + 32 <= k; i += 32) {
    a0 = _mm256_fmadd_ps(h8(x + i), _mm256_loadu_ps(y + i), a0);
    a1 = _mm256_fmadd_ps(h8(x + i + 8), _mm256_loadu_ps(y + i + 8), a1);
    a2 = _mm256_fmadd_ps(h8(x + i + 16), _mm256_loadu_ps(y + i + 16), a2);
    a3 = _mm256_fmadd_ps(h8(x + i + 24), _mm256_loadu_ps(y + i + 24), a3);
  }
  for (; i + 8 <= k; i += 8) a0 = _mm256_fmadd_ps(h8(x + i), _mm256_loadu_ps(y + i), a0);
  float s = hsum(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)));
  for (; i < k; ++i) s += half(x[i]) * y[i];
  return s;
}

// Every element of C is a chain of multiply-adds over l from zero, as in tile_gemm's kernels.
void tile_gemm_f16b(int64_t m, int64_t n, int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const uint16_t* b,
                    int64_t ldb, float* c, int64_t ldc) {
  for (int64_t i = 0; i < m; ++i) {
    const float* ai = a + i * a_rs;
    float* ci = c + i * ldc;
    int64_t j = 0;
    for (; j + 32 <= n; j += 32) {
      __m256 acc0 = _mm256_setzero_ps(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
      const uint16_t* bl = b + j;
      for (int64_t l = 0; l < k; ++l, bl += ldb) {
        const __m256 w = _mm256_broadcast_ss(ai + l * a_cs);
        acc0 = _mm256_fmadd_ps(w, h8(bl), acc0);
        acc1 = _mm256_fmadd_ps(w, h8(bl + 8), acc1);
        acc2 = _mm256_fmadd_ps(w, h8(bl + 16), acc2);
        acc3 = _mm256_fmadd_ps(w, h8(bl + 24), acc3);
      }
      _mm256_storeu_ps(ci + j, acc0);
      _mm256_storeu_ps(ci + j + 8, acc1);
      _mm256_storeu_ps(ci + j + 16, acc2);
      _mm256_storeu_ps(ci + j + 24, acc3);
    }
    for (; j + 8 <= n; j += 8) {
      __m256 acc = _mm256_setzero_ps();
      const uint16_t* bl = b + j;
      for (int64_t l = 0; l < k; ++l, bl += ldb) acc = _mm256_fmadd_ps(_mm256_broadcast_ss(ai + l * a_cs), h8(bl), acc);
      _mm256_storeu_ps(ci + j, acc);
    }
    if (j < n) {  // the last columns, through a padded copy of each row's halves
      const int64_t rest = n - j;
      const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(rest)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      uint16_t pad[8] = {};
      __m256 acc = _mm256_setzero_ps();
      const uint16_t* bl = b + j;
      for (int64_t l = 0; l < k; ++l, bl += ldb) {
        std::memcpy(pad, bl, static_cast<size_t>(rest) * sizeof(uint16_t));
        acc = _mm256_fmadd_ps(_mm256_broadcast_ss(ai + l * a_cs), h8(pad), acc);
      }
      _mm256_maskstore_ps(ci + j, keep, acc);
    }
  }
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

void softmax_columns(float* s, int64_t rows, int64_t cols, int64_t ld, float* mx, float* sum, float* corr) {
  const __m256 cutoff = _mm256_set1_ps(-87.0f), minus_inf = _mm256_set1_ps(-INFINITY);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Eight columns at a time, the last block masked to the columns that remain.
  for (int64_t c = 0; c < cols; c += 8) {
    const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(std::min<int64_t>(cols - c, 8))), lane);
    const __m256 old = _mm256_maskload_ps(mx + c, keep);
    __m256 top = old;
    for (int64_t r = 0; r < rows; ++r) top = _mm256_max_ps(top, _mm256_maskload_ps(s + r * ld + c, keep));
    const __m256 was_empty = _mm256_cmp_ps(old, minus_inf, _CMP_EQ_OQ);
    const __m256 cr = _mm256_andnot_ps(was_empty, exp_ps(_mm256_sub_ps(old, top)));
    // A column that has seen only -inf is shifted by 0, so that its entries give exp(-inf) = 0.
    const __m256 shift = _mm256_andnot_ps(_mm256_cmp_ps(top, minus_inf, _CMP_EQ_OQ), top);
    __m256 acc = _mm256_setzero_ps();  // the tile's own sum, added to the running one at the end
    for (int64_t r = 0; r < rows; ++r) {
      float* p = s + r * ld + c;
      const __m256 d = _mm256_sub_ps(_mm256_maskload_ps(p, keep), shift);
      const __m256 e = _mm256_and_ps(exp_ps(d), _mm256_cmp_ps(d, cutoff, _CMP_GE_OQ));
      _mm256_maskstore_ps(p, keep, e);
      acc = _mm256_add_ps(acc, e);
    }
    _mm256_maskstore_ps(mx + c, keep, top);
    _mm256_maskstore_ps(corr + c, keep, cr);
    _mm256_maskstore_ps(sum + c, keep, _mm256_fmadd_ps(_mm256_maskload_ps(sum + c, keep), cr, acc));
  }
}

}  // namespace vt::avx2

#pragma GCC pop_options

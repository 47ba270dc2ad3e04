// AVX2 integer dot products with 8-bit activations (Y8) for the weight types with offsets, fifth
// bits or 6-bit levels: Q4_1, Q5_0, Q5_1, Q5_K and Q6_K. Each block of 32 levels is unpacked to
// bytes in registers and multiplied with the activations by maddubs; vec.cpp calls these only
// when the CPU has AVX2.
#include <immintrin.h>

#include <cstring>

#include "tensor/quant.h"
#include "tensor/vec.h"

#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c")

#include "tensor/vec_avx2_inl.h"

namespace vt::avx2 {
namespace {

// 0x10 in byte j where bit j of the 32 bits at qh is set, 0 elsewhere: the fifth bits of a block.
inline __m256i fifth_bits(const uint8_t* qh) {
  uint32_t bits;
  std::memcpy(&bits, qh, sizeof bits);
  const __m256i spread = _mm256_shuffle_epi8(
      _mm256_set1_epi32(static_cast<int>(bits)),
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i mask = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull));
  return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(spread, mask), mask), _mm256_set1_epi8(0x10));
}
// Or's a block's fifth bits into its levels (a type, so that dot_blocks inlines it).
struct WithFifthBits {
  __m256i operator()(__m256i q, const uint8_t* qh) const { return _mm256_or_si256(q, fifth_bits(qh)); }
};

// Eight vectors of eight 32-bit sums to one vector of their totals, total i in lane i.
inline __m256i totals8(const __m256i s[8]) {
  const __m256i lo = _mm256_hadd_epi32(_mm256_hadd_epi32(s[0], s[1]), _mm256_hadd_epi32(s[2], s[3]));
  const __m256i hi = _mm256_hadd_epi32(_mm256_hadd_epi32(s[4], s[5]), _mm256_hadd_epi32(s[6], s[7]));
  return _mm256_add_epi32(_mm256_permute2x128_si256(lo, hi, 0x20), _mm256_permute2x128_si256(lo, hi, 0x31));
}

float dot_q5_k(const BlockQ5_K* x, const Y8& y, int64_t k) {
  // Per super-block: the folded sub-block sums times their 6-bit scales (in the integers), times
  // d * dy_j; the mins term dmin * sum_j dy_j * m_j * ysum_j likewise. Sub-block j's fifth bits
  // are bit j of each qh byte, brought to bit 4 by shifting qh (as 16-bit lanes) left by 4 - j:
  // once more to the right per sub-block, from qh << 4 for j < 4 (which loses nothing below bit
  // 4 of either byte) and from qh itself on.
  __m256 acc = _mm256_setzero_ps(), mins = acc;
  const __m256i low = _mm256_set1_epi8(0x0F), bit4 = _mm256_set1_epi8(0x10);
  for (int64_t b = 0; b < k / kQK_K; ++b) {
    __m128 dm;
    __m256 dy;
    const __m128i sm = k_block_start(x[b], y, b, &dm, &dy, &mins);
    const __m256i sc16 = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(sm, sm));  // scale j in both halves of lane j
    const int8_t* yq = y.qs + 256 * b;
    const __m256i qh = load32(x[b].qh);
    __m256i h = _mm256_slli_epi16(qh, 4);
    __m256i p[8];
    for (int j = 0; j < 8; ++j, h = _mm256_srli_epi16(h, 1)) {
      if (j == 4) h = qh;
      const __m256i qs = load32(x[b].qs + 32 * (j / 2));
      const __m256i lo = _mm256_and_si256(j % 2 ? _mm256_srli_epi16(qs, 4) : qs, low);
      p[j] = _mm256_maddubs_epi16(_mm256_or_si256(lo, _mm256_and_si256(h, bit4)), load32(yq + 32 * j));
    }
    const __m256i dot = fold8_wide(p, _mm256_permute2x128_si256(sc16, sc16, 0x00), _mm256_permute2x128_si256(sc16, sc16, 0x11));
    acc = _mm256_fmadd_ps(_mm256_mul_ps(_mm256_broadcastss_ps(dm), dy), _mm256_cvtepi32_ps(dot), acc);
  }
  return hsum(_mm256_sub_ps(acc, mins));
}

float dot_q6_k(const BlockQ6_K* x, const Y8& y, int64_t k) {
  // Unsigned levels q (0-63) against signed activations by maddubs (pair sums within 2 * 63 * 127),
  // madd with the two 16-element scales of the group gives 32 bits; the offset of 32 comes off
  // once per super-block as 32 x the scales times the activations' half-block sums (one madd).
  // Group g's top bits are bits 2g, 2g + 1 of each qh byte, brought to bits 4-5 by shifting qh
  // left by 4 - 2g, as in the Q5_K dot.
  __m256 acc = _mm256_setzero_ps();
  const __m256i low = _mm256_set1_epi8(0x0F), top = _mm256_set1_epi8(0x30);
  // Scale 2g of a half in the low 128 bits, scale 2g + 1 in the high ones, as 16-bit lanes picked
  // from the half's eight 16-bit scales.
  __m256i pick[4];
  for (int g = 0; g < 4; ++g)
    pick[g] = _mm256_setr_epi8(4 * g, 4 * g + 1, 4 * g, 4 * g + 1, 4 * g, 4 * g + 1, 4 * g, 4 * g + 1, 4 * g, 4 * g + 1,
                               4 * g, 4 * g + 1, 4 * g, 4 * g + 1, 4 * g, 4 * g + 1, 4 * g + 2, 4 * g + 3, 4 * g + 2,
                               4 * g + 3, 4 * g + 2, 4 * g + 3, 4 * g + 2, 4 * g + 3, 4 * g + 2, 4 * g + 3, 4 * g + 2,
                               4 * g + 3, 4 * g + 2, 4 * g + 3, 4 * g + 2, 4 * g + 3);
  for (int64_t b = 0; b < k / kQK_K; ++b) {
    __m256i s[8];  // group g of half h meets activation block 4h + g of the super-block
    const __m256i sc16 = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x[b].scales)));
    for (int h = 0; h < 2; ++h) {
      const __m256i ql0 = load32(x[b].ql + 64 * h), ql1 = load32(x[b].ql + 64 * h + 32);
      const __m256i qh_raw = load32(x[b].qh + 32 * h);
      __m256i qh = _mm256_slli_epi16(qh_raw, 4);
      const __m256i half_sc = h ? _mm256_permute2x128_si256(sc16, sc16, 0x11) : _mm256_permute2x128_si256(sc16, sc16, 0x00);
      for (int g = 0; g < 4; ++g, qh = _mm256_srli_epi16(qh, 2)) {
        if (g == 2) qh = qh_raw;
        const __m256i lo_src = g % 2 ? ql1 : ql0;
        const __m256i lo = _mm256_and_si256(g < 2 ? lo_src : _mm256_srli_epi16(lo_src, 4), low);
        const __m256i q = _mm256_or_si256(lo, _mm256_and_si256(qh, top));
        const __m256i qy = load32(y.qs + 32 * (8 * b + 4 * h + g));
        s[4 * h + g] = _mm256_madd_epi16(_mm256_maddubs_epi16(q, qy), _mm256_shuffle_epi8(half_sc, pick[g]));
      }
    }
    // Lane j of the madd: block j's two scales times its two half-block sums.
    const __m256i offset = _mm256_madd_epi16(sc16, load32(y.sum16 + 16 * b));
    const __m256i dot = _mm256_sub_epi32(totals8(s), _mm256_slli_epi32(offset, 5));
    const __m256 dd = _mm256_mul_ps(_mm256_set1_ps(half(x[b].d)), _mm256_loadu_ps(y.d + 8 * b));
    acc = _mm256_fmadd_ps(dd, _mm256_cvtepi32_ps(dot), acc);
  }
  return hsum(acc);
}

}  // namespace

float dot_row_y8_levels(Type type, const void* row, const Y8& y, int64_t k) {
  switch (type) {
    case Type::Q4_1: return dot_blocks(static_cast<const BlockQ4_1*>(row), y, k, WithFifthBits{});
    case Type::Q5_0: return dot_blocks(static_cast<const BlockQ5_0*>(row), y, k, WithFifthBits{});
    case Type::Q5_1: return dot_blocks(static_cast<const BlockQ5_1*>(row), y, k, WithFifthBits{});
    case Type::Q5_K: return dot_q5_k(static_cast<const BlockQ5_K*>(row), y, k);
    default: return dot_q6_k(static_cast<const BlockQ6_K*>(row), y, k);
  }
}

}  // namespace vt::avx2

#pragma GCC pop_options

// Helpers shared by the AVX2 kernel files and vec_avx512_y8.cpp. Included only by them, after
// their `#pragma GCC target(...)` (AVX2/FMA/F16C at least), so that each file compiles its own
// copy for its instruction set.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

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

inline __m256i load32(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// The eight 6-bit scales (bytes 0-7) and mins (bytes 8-15) of a Q4_K/Q5_K super-block, the layout
// k_scale_min reads, from the 32-bit words v0..v2 of its 12 bytes: scales 0-3 = v0 & 0x3f, mins
// 0-3 = v1 & 0x3f, scales 4-7 = (v2 & 0x0f) | (v0 >> 6) << 4, mins 4-7 = (v2 >> 4 & 0x0f) |
// (v1 >> 6) << 4. Reads 16 bytes: the block's data follows its scales.
inline __m128i k_scales_mins(const uint8_t* scales) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scales));
  const __m128i hi = _mm_or_si128(
      _mm_and_si128(_mm_srlv_epi32(_mm_shuffle_epi32(v, 0xAA), _mm_setr_epi32(0, 4, 0, 0)), _mm_set1_epi8(0x0f)),
      _mm_and_si128(_mm_srli_epi32(v, 2), _mm_set1_epi8(0x30)));
  return _mm_unpacklo_epi32(_mm_and_si128(v, _mm_set1_epi8(0x3f)), hi);
}

// The start of a Q4_K/Q5_K super-block b's dot against y: its scales and mins (k_scales_mins),
// returned; d and dmin as floats in lanes 0 and 1 of *dm; the activations' eight block scales in
// *dy; and the mins term dmin * dy_j * m_j * ysum_j added into *mins.
template <typename Block>
inline __m128i k_block_start(const Block& x, const Y8& y, int64_t b, __m128* dm, __m256* dy, __m256* mins) {
  const __m128i sm = k_scales_mins(x.scales);
  const __m256i mn = _mm256_cvtepu8_epi32(_mm_srli_si128(sm, 8));
  uint32_t dd;
  std::memcpy(&dd, &x.d, sizeof dd);  // d, dmin
  *dm = _mm_cvtph_ps(_mm_cvtsi32_si128(static_cast<int>(dd)));
  *dy = _mm256_loadu_ps(y.d + 8 * b);
  const __m256i ysum = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y.sum + 8 * b));
  *mins = _mm256_fmadd_ps(_mm256_mul_ps(_mm256_broadcastss_ps(_mm_movehdup_ps(*dm)), *dy),
                          _mm256_cvtepi32_ps(_mm256_mullo_epi32(mn, ysum)), *mins);
  return sm;
}

// Eight blocks' products from maddubs (16 pair sums of 16 bits each) to one vector of their eight
// 32-bit sums, block i's sum times the 16-bit weight w in both halves of 32-bit lane i. The pair
// sums of one block are folded with those of the others by unpacking and adding 16-bit lanes, so
// that one madd serves eight blocks. A pair sum of 4-bit weights and 8-bit activations is at most
// 2 * 15 * 127, so eight of them still fit in 16 bits (as do eight of signed 5-bit levels, at most 2 * 16 * 127).
inline __m256i fold2(__m256i a, __m256i b) {  // per 128-bit lane: [a b a b] in 32-bit units
  return _mm256_add_epi16(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b));
}
inline __m256i fold4(__m256i ab, __m256i cd) {  // per lane: [a b c d]
  return _mm256_add_epi16(_mm256_unpacklo_epi64(ab, cd), _mm256_unpackhi_epi64(ab, cd));
}
inline __m256i fold8(const __m256i p[8], __m256i w) {
  const __m256i f0 = fold4(fold2(p[0], p[1]), fold2(p[2], p[3]));
  const __m256i f1 = fold4(fold2(p[4], p[5]), fold2(p[6], p[7]));
  const __m256i s = _mm256_add_epi16(_mm256_permute2x128_si256(f0, f1, 0x20), _mm256_permute2x128_si256(f0, f1, 0x31));
  return _mm256_madd_epi16(s, w);
}

// Calls eight(b0, n, dy, ysum) for the blocks of 32 of a row in groups of eight: n = 8 with the
// activations' own scales and sums, then the last n < 8 blocks with theirs padded by zeros.
template <typename F>
void by_eight_blocks(int64_t nb, const Y8& y, F eight) {
  int64_t b = 0;
  for (; b + 8 <= nb; b += 8) eight(b, 8, y.d + b, y.sum + b);
  if (b < nb) {
    float dy[8] = {};
    int32_t ysum[8] = {};
    std::memcpy(dy, y.d + b, static_cast<size_t>(nb - b) * sizeof(float));
    std::memcpy(ysum, y.sum + b, static_cast<size_t>(nb - b) * sizeof(int32_t));
    eight(b, static_cast<int>(nb - b), dy, ysum);
  }
}

// The 128 bytes of a Q4_K super-block's levels as 32-byte words transposed: word w of r[j] (row
// j of the bytes) holds elements 4w .. 4w + 3 of sub-blocks 2j and 2j + 1, and u[s] gets word
// 4h + s of r[i] in lane (h, i).
inline void q4_k_words(const uint8_t* qs, __m256i u[4]) {
  __m256i r[4];
  for (int j = 0; j < 4; ++j) r[j] = load32(qs + 32 * j);
  const __m256i t01lo = _mm256_unpacklo_epi32(r[0], r[1]), t01hi = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t23lo = _mm256_unpacklo_epi32(r[2], r[3]), t23hi = _mm256_unpackhi_epi32(r[2], r[3]);
  u[0] = _mm256_unpacklo_epi64(t01lo, t23lo);
  u[1] = _mm256_unpackhi_epi64(t01lo, t23lo);
  u[2] = _mm256_unpacklo_epi64(t01hi, t23hi);
  u[3] = _mm256_unpackhi_epi64(t01hi, t23hi);
}

// Columns prepared by y8_prepare_columns (column_bytes apart) met eight at a time, then four,
// then the last one to three: kernel.template operator()<C>(y, out + j) for each group of C
// columns from column j, y their views.
template <typename Kernel>
void in_column_groups(const void* columns, size_t column_bytes, int64_t n, int64_t k, float* out, Kernel kernel) {
  const char* col = static_cast<const char*>(columns);
  Y8 y[8];
  for (int64_t j = 0; j < n;) {
    const int64_t c = n - j >= 8 ? 8 : n - j >= 4 ? 4 : n - j;
    for (int64_t i = 0; i < c; ++i) y[i] = y8_view(col + (j + i) * column_bytes, k);
    switch (c) {
      case 8: kernel.template operator()<8>(y, out + j); break;
      case 4: kernel.template operator()<4>(y, out + j); break;
      case 3: kernel.template operator()<3>(y, out + j); break;
      case 2: kernel.template operator()<2>(y, out + j); break;
      default: kernel.template operator()<1>(y, out + j); break;
    }
    j += c;
  }
}

// The 32 levels of a block whose 16 bytes at qs hold elements j (low nibble) and j + 16 (high):
// one 16-byte load in both lanes, shifted by 0 (low lane) and 4 (high lane).
inline __m256i nibbles(const uint8_t* qs) {
  const __m256i q = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qs)));
  return _mm256_and_si256(_mm256_srlv_epi32(q, _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4)), _mm256_set1_epi8(0x0F));
}

// As fold8, for pair sums up to four times larger (unsigned five-bit levels, 2 * 31 * 127): each
// half of eight blocks is folded only four blocks deep before madd widens it to 32 bits. w_lo
// weighs blocks 0-3 and w_hi blocks 4-7: block i's 16-bit weight in both halves of 32-bit lanes
// i and i + 4.
inline __m256i fold8_wide(const __m256i p[8], __m256i w_lo, __m256i w_hi) {
  const __m256i f0 = _mm256_madd_epi16(fold4(fold2(p[0], p[1]), fold2(p[2], p[3])), w_lo);
  const __m256i f1 = _mm256_madd_epi16(fold4(fold2(p[4], p[5]), fold2(p[6], p[7])), w_hi);
  return _mm256_add_epi32(_mm256_permute2x128_si256(f0, f1, 0x20), _mm256_permute2x128_si256(f0, f1, 0x31));
}

// Blocks of 32 with d (and m), eight at a time, levels q unsigned (five-bit ones with their fifth
// bits or'ed in by with_fifth(q, qh)) against signed activations by maddubs. Q5_0's d * (q - 16)
// takes the 16 off in the integers (16 x the block's activation sum); the offset m of Q4_1 and
// Q5_1 is m * dy * ysum per block.
template <typename Block, typename Fifth>
float dot_blocks(const Block* x, const Y8& y, int64_t k, Fifth with_fifth) {
  constexpr bool kFive = requires(const Block& b) { b.qh; };
  constexpr bool kOffset = requires(const Block& b) { b.m; };
  __m256 acc = _mm256_setzero_ps();
  const __m256i ones = _mm256_set1_epi16(1);
  // Blocks b0 .. b0 + n - 1 (n <= 8); the scales, sums and products of missing blocks are zero.
  auto eight = [&](int64_t b0, int n, const float* dy, const int32_t* ysum) {
    __m256i p[8];
    uint64_t d[2] = {0, 0}, m[2] = {0, 0};
    for (int i = 0; i < 8; ++i) {
      if (i >= n) {
        p[i] = _mm256_setzero_si256();
        continue;
      }
      const Block& blk = x[b0 + i];
      __m256i q = nibbles(blk.qs);
      if constexpr (kFive) q = with_fifth(q, blk.qh);
      p[i] = _mm256_maddubs_epi16(q, load32(y.qs + 32 * (b0 + i)));
      d[i / 4] |= static_cast<uint64_t>(blk.d) << (16 * (i % 4));
      if constexpr (kOffset) m[i / 4] |= static_cast<uint64_t>(blk.m) << (16 * (i % 4));
    }
    const __m256 dyv = _mm256_loadu_ps(dy);
    const __m256 dx = _mm256_cvtph_ps(_mm_set_epi64x(static_cast<int64_t>(d[1]), static_cast<int64_t>(d[0])));
    const __m256i sums = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ysum));
    __m256i dot;
    if constexpr (kFive) {
      dot = fold8_wide(p, ones, ones);
      if constexpr (!kOffset) dot = _mm256_sub_epi32(dot, _mm256_slli_epi32(sums, 4));
    } else {
      dot = fold8(p, ones);
    }
    acc = _mm256_fmadd_ps(_mm256_mul_ps(dx, dyv), _mm256_cvtepi32_ps(dot), acc);
    if constexpr (kOffset) {
      const __m256 mx = _mm256_cvtph_ps(_mm_set_epi64x(static_cast<int64_t>(m[1]), static_cast<int64_t>(m[0])));
      acc = _mm256_fmadd_ps(_mm256_mul_ps(mx, dyv), _mm256_cvtepi32_ps(sums), acc);
    }
  };
  by_eight_blocks(k / 32, y, eight);
  return hsum(acc);
}

}  // namespace
}  // namespace vt::avx2

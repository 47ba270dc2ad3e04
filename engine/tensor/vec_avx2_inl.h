// Helpers shared by the AVX2 kernel files. Included only by them, after their
// `#pragma GCC target("avx2,fma,f16c")`, inside namespace vt::avx2.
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

}  // namespace
}  // namespace vt::avx2

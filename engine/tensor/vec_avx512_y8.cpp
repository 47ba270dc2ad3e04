// AVX-512BW/VL forms of the Q5_0 and Q5_1 integer dots: the block dots of vec_avx2_inl.h with each
// block's fifth bits put in under a mask (its 32 bits of qh) in place of a shuffle and a compare.
// vec.cpp calls them only when the CPU has AVX-512BW/VL; with AVX-512 VNNI as well, it calls the
// vpdpbusd forms here instead (Q8_0, Q4_1, Q5_0, Q5_1, Q5_K and Q6_K, and the Q4_K dot of
// several columns at once). As in the AVX2 files, the headers
// come before the target pragma, so that their shared inline code stays portable.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "tensor/fp16.h"
#include "tensor/quant.h"
#include "tensor/vec.h"

#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c,avx512f,avx512bw,avx512dq,avx512vl,avx512vnni")

#include "tensor/vec_avx2_inl.h"

namespace vt::avx512 {
namespace {

// Or's a block's fifth bits into its levels (q < 16, so adding 16 under the mask is or-ing it).
struct WithFifthBits {
  __m256i operator()(__m256i q, const uint8_t* qh) const {
    uint32_t bits;
    std::memcpy(&bits, qh, sizeof bits);
    return _mm256_mask_add_epi8(q, _cvtu32_mask32(bits), q, _mm256_set1_epi8(0x10));
  }
};

// Four vectors of sixteen 32-bit sums, those of group 2i in the low 256 bits of s[i] and of group
// 2i + 1 in the high ones, to one vector of the eight groups' totals, total g in lane g. Each 128
// bits of s[i] hold four lanes of one group, whose sum is in two such parts: the lanes of each part
// are added (those of all four s[i] at once), then a group's two parts.
inline __m256i totals8(const __m512i s[4]) {
  const __m512i u0 = _mm512_add_epi32(_mm512_unpacklo_epi32(s[0], s[1]), _mm512_unpackhi_epi32(s[0], s[1]));
  const __m512i u1 = _mm512_add_epi32(_mm512_unpacklo_epi32(s[2], s[3]), _mm512_unpackhi_epi32(s[2], s[3]));
  __m512i v = _mm512_add_epi32(_mm512_unpacklo_epi64(u0, u1), _mm512_unpackhi_epi64(u0, u1));
  v = _mm512_add_epi32(v, _mm512_shuffle_i64x2(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m512i in_order = _mm512_setr_epi32(0, 8, 1, 9, 2, 10, 3, 11, 0, 8, 1, 9, 2, 10, 3, 11);
  return _mm512_castsi512_si256(_mm512_permutexvar_epi32(in_order, v));
}

// The 32 levels of blocks a (low 256 bits) and b (high ones) whose 16 bytes at qs hold elements j
// (low nibble) and j + 16 (high), as avx2::nibbles of each.
inline __m512i nibbles2(const uint8_t* qa, const uint8_t* qb) {
  const __m512i q = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qa)))),
                                       _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qb))), 1);
  return _mm512_and_si512(_mm512_srlv_epi64(q, _mm512_setr_epi64(0, 0, 4, 4, 0, 0, 4, 4)), _mm512_set1_epi8(0x0F));
}

// avx2::dot_blocks with vpdpbusd: two blocks' levels per 512-bit vector against their 64 bytes of
// activations, four products per 32-bit lane (at most 4 * 31 * 127), whose totals per block are
// the exact integers of the AVX2 kernel, in the same lanes, with the same floats after them.
template <typename Block>
float dot_blocks(const Block* x, const Y8& y, int64_t k) {
  constexpr bool kFive = requires(const Block& b) { b.qh; };
  constexpr bool kOffset = requires(const Block& b) { b.m; };
  __m256 acc = _mm256_setzero_ps();
  const __m512i bit4 = _mm512_set1_epi8(0x10);
  // Blocks b0 .. b0 + n - 1 (n <= 8); the products of missing blocks are zero, and the activations
  // past the last block are not read.
  // The scales of eight blocks (at most 192 bytes, three vectors a, b, c) picked out in one go:
  // d of block i in 16-bit lane i, m (Q4_1, Q5_1) in lane 8 + i; words 64 on come from c.
  constexpr int kWords = sizeof(Block) / 2;
  static_assert(sizeof(Block) % 2 == 0 && 8 * sizeof(Block) <= 192);
  alignas(64) int16_t pick[32] = {};
  uint32_t from_c = 0;
  for (int j = 0; j < 16; ++j) {
    const int word = j < 8 ? j * kWords : (j - 8) * kWords + 1;
    pick[j] = static_cast<int16_t>(word & 63);
    if (word >= 64) from_c |= 1u << j;
  }
  const __m512i pick_v = _mm512_load_si512(pick);
  auto bytes_from = [](int64_t avail) {  // a load mask for the avail bytes left
    return avail >= 64 ? ~__mmask64{0} : avail <= 0 ? __mmask64{0} : (__mmask64{1} << avail) - 1;
  };
  auto eight = [&](int64_t b0, int n, const float* dy, const int32_t* ysum) {
    __m512i s[4];
    const char* front = reinterpret_cast<const char*>(x + b0);
    const int64_t bytes = n * static_cast<int64_t>(sizeof(Block));
    const __m512i va = _mm512_maskz_loadu_epi8(bytes_from(bytes), front);
    const __m512i vb = _mm512_maskz_loadu_epi8(bytes_from(bytes - 64), front + 64);
    const __m512i vc = _mm512_maskz_loadu_epi8(bytes_from(bytes - 128), front + 128);
    const __m256i dm = _mm512_castsi512_si256(_mm512_mask_blend_epi16(
        _cvtu32_mask32(from_c), _mm512_permutex2var_epi16(va, pick_v, vb), _mm512_permutexvar_epi16(pick_v, vc)));
    for (int p = 0; p < 4; ++p) {
      const int i = 2 * p;
      if (i >= n) {
        s[p] = _mm512_setzero_si512();
        continue;
      }
      const Block& ba = x[b0 + i];
      const Block& bb = x[b0 + (i + 1 < n ? i + 1 : i)];
      const __mmask64 present = i + 1 < n ? ~__mmask64{0} : __mmask64{0xFFFFFFFF};
      __m512i q = _mm512_maskz_mov_epi8(present, nibbles2(ba.qs, bb.qs));
      if constexpr (kFive) {
        uint32_t ha, hb;
        std::memcpy(&ha, ba.qh, sizeof ha);
        std::memcpy(&hb, bb.qh, sizeof hb);
        q = _mm512_mask_add_epi8(q, _cvtu64_mask64((uint64_t{hb} << 32 | ha) & present), q, bit4);
      }
      s[p] = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q, _mm512_maskz_loadu_epi8(present, y.qs + 32 * (b0 + i)));
    }
    const __m256 dyv = _mm256_loadu_ps(dy);
    const __m256 dx = _mm256_cvtph_ps(_mm256_castsi256_si128(dm));
    const __m256i sums = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ysum));
    __m256i dot = totals8(s);
    if constexpr (kFive && !kOffset) dot = _mm256_sub_epi32(dot, _mm256_slli_epi32(sums, 4));
    acc = _mm256_fmadd_ps(_mm256_mul_ps(dx, dyv), _mm256_cvtepi32_ps(dot), acc);
    if constexpr (kOffset) {
      const __m256 mx = _mm256_cvtph_ps(_mm256_extracti128_si256(dm, 1));
      acc = _mm256_fmadd_ps(_mm256_mul_ps(mx, dyv), _mm256_cvtepi32_ps(sums), acc);
    }
  };
  avx2::by_eight_blocks(k / 32, y, eight);
  return avx2::hsum(acc);
}

// The Q5_K dot of vec_avx2_y8.cpp with vpdpbusd: sub-blocks 2i and 2i + 1 share their 32 bytes of
// qs (low and high nibbles) and take their fifth bits from bits 2i and 2i + 1 of the qh bytes, so
// one 512-bit vector holds both against their 64 bytes of activations. Each sub-block's total
// times its scale is the integer the AVX2 kernel's madd gives, with the same floats after it.
float dot_q5_k(const BlockQ5_K* x, const Y8& y, int64_t k) {
  __m256 acc = _mm256_setzero_ps(), mins = acc;
  const __m512i low = _mm512_set1_epi8(0x0F), bit4 = _mm512_set1_epi8(0x10), shift = _mm512_setr_epi64(0, 0, 0, 0, 4, 4, 4, 4);
  __m512i fifth[4];
  for (int i = 0; i < 4; ++i)
    fifth[i] = _mm512_inserti64x4(_mm512_set1_epi8(static_cast<char>(1 << (2 * i))), _mm256_set1_epi8(static_cast<char>(1 << (2 * i + 1))), 1);
  for (int64_t b = 0; b < k / kQK_K; ++b) {
    __m128 dm;
    __m256 dy;
    const __m128i sm = avx2::k_block_start(x[b], y, b, &dm, &dy, &mins);
    const __m256i sc = _mm256_cvtepu8_epi32(sm);
    const int8_t* yq = y.qs + 256 * b;
    const __m512i qh = _mm512_broadcast_i64x4(avx2::load32(x[b].qh));
    __m512i s[4];
    for (int i = 0; i < 4; ++i) {
      const __m256i qs = avx2::load32(x[b].qs + 32 * i);
      __m512i q = _mm512_and_si512(_mm512_srlv_epi64(_mm512_inserti64x4(_mm512_castsi256_si512(qs), qs, 1), shift), low);
      q = _mm512_mask_add_epi8(q, _mm512_test_epi8_mask(qh, fifth[i]), q, bit4);
      s[i] = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q, _mm512_loadu_si512(yq + 64 * i));
    }
    const __m256i dot = _mm256_mullo_epi32(totals8(s), sc);
    acc = _mm256_fmadd_ps(_mm256_mul_ps(_mm256_broadcastss_ps(dm), dy), _mm256_cvtepi32_ps(dot), acc);
  }
  return avx2::hsum(_mm256_sub_ps(acc, mins));
}

// The Q4_K dot of C columns prepared by y8_prepare_columns, as the AVX2 one: the same transposed
// levels, in 512-bit vectors [even | odd] that pair with 64 bytes of a column's activations, so
// that vpdpbusd adds four products per 32-bit lane straight into the sub-blocks' sums (lane i of
// the even half: sub-block 2i's first or second 16 elements, as in the AVX2 kernel). The two
// halves of a sub-block's sum meet its scale in one vpmaddwd, as in the AVX2 kernel: the same
// exact integers. The floats after them are those of the AVX2 kernel too, lane for lane, for two
// columns at once: column 2p in the low 256 bits of the p-th accumulators, 2p + 1 in the high
// ones (an odd last column in both). So every column gets exactly the result of dot_row_y8, and
// the 32 registers hold eight columns' sums without spilling.
template <int C>
void dot_q4_k_columns(const BlockQ4_K* x, const Y8* y, int64_t k, float* out) {
  constexpr int kPairs = (C + 1) / 2;
  __m512 acc[kPairs], mins[kPairs];
  for (int p = 0; p < kPairs; ++p) acc[p] = mins[p] = _mm512_setzero_ps();
  const __m512i low = _mm512_set1_epi8(0x0F), shift = _mm512_setr_epi64(0, 0, 0, 0, 4, 4, 4, 4);
  // 32-bit lane j of a column: the first half of sub-block j's sum in its low 16 bits and the
  // second half in its high ones (each half is 16 products, at most 16 * 15 * 127 in size), those
  // of column a in lanes 0-7 and of column b (words 32 on) in lanes 8-15.
  alignas(64) int16_t pick[32];
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 4; ++i) {
      pick[16 * c + 4 * i] = static_cast<int16_t>(32 * c + 2 * i);            // sub-block 2i: lanes i, 4 + i
      pick[16 * c + 4 * i + 1] = static_cast<int16_t>(32 * c + 2 * (4 + i));
      pick[16 * c + 4 * i + 2] = static_cast<int16_t>(32 * c + 2 * (8 + i));  // 2i + 1: lanes 8 + i, 12 + i
      pick[16 * c + 4 * i + 3] = static_cast<int16_t>(32 * c + 2 * (12 + i));
    }
  const __m512i halves = _mm512_load_si512(pick);
  for (int64_t b = 0; b < k / kQK_K; ++b) {
    const __m128i sm = avx2::k_scales_mins(x[b].scales);
    // Both columns' scales, each in both 16-bit halves of its lane; the mins in the low halves.
    const __m512i sc = _mm512_cvtepu8_epi16(_mm256_broadcastsi128_si256(_mm_unpacklo_epi8(sm, sm)));
    const __m512i mn = _mm512_cvtepu8_epi32(_mm_unpackhi_epi64(sm, sm));
    uint32_t dd;
    std::memcpy(&dd, &x[b].d, sizeof dd);
    const __m128 dm = _mm_cvtph_ps(_mm_cvtsi32_si128(static_cast<int>(dd)));
    const __m512 d = _mm512_broadcastss_ps(dm), dmin = _mm512_broadcastss_ps(_mm_movehdup_ps(dm));
    // u[s] as in the AVX2 kernel (q4_k_words); q[s] its low nibbles in the low 256 bits and its
    // high ones in the high 256.
    __m256i u[4];
    __m512i q[4];
    avx2::q4_k_words(x[b].qs, u);
    for (int s = 0; s < 4; ++s)
      q[s] = _mm512_and_si512(_mm512_srlv_epi64(_mm512_inserti64x4(_mm512_castsi256_si512(u[s]), u[s], 1), shift), low);
    auto dots = [&](const int8_t* yq) {
      __m512i sums = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q[0], _mm512_loadu_si512(yq));
      for (int s = 1; s < 4; ++s) sums = _mm512_dpbusd_epi32(sums, q[s], _mm512_loadu_si512(yq + 64 * s));
      return sums;
    };
    for (int p = 0; p < kPairs; ++p) {
      const Y8& ya = y[2 * p];
      const Y8& yb = y[2 * p + 1 < C ? 2 * p + 1 : 2 * p];
      const __m512 dy = _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(ya.d + 8 * b)), _mm256_loadu_ps(yb.d + 8 * b), 1);
      const __m512i ysum = _mm512_inserti64x4(
          _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ya.sum + 8 * b))),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yb.sum + 8 * b)), 1);
      // A block's sum is at most 32 * 127 in size: its low 16 bits times the min are all of it.
      mins[p] = _mm512_fmadd_ps(_mm512_mul_ps(dmin, dy), _mm512_cvtepi32_ps(_mm512_madd_epi16(mn, ysum)), mins[p]);
      const __m512i sa = dots(ya.qs + 256 * b), sb = 2 * p + 1 < C ? dots(yb.qs + 256 * b) : sa;
      const __m512i dot = _mm512_madd_epi16(_mm512_permutex2var_epi16(sa, halves, sb), sc);
      acc[p] = _mm512_fmadd_ps(_mm512_mul_ps(d, dy), _mm512_cvtepi32_ps(dot), acc[p]);
    }
  }
  for (int c = 0; c < C; ++c) {
    const __m512 v = _mm512_sub_ps(acc[c / 2], mins[c / 2]);
    out[c] = avx2::hsum(c % 2 ? _mm512_extractf32x8_ps(v, 1) : _mm512_castps512_ps256(v));
  }
}

// The Q6_K dot of vec_avx2_y8.cpp with two groups of 32 per 512-bit vector: vpdpbusd adds four
// products of unsigned levels (0-63) and activations per 32-bit lane, at most 4 * 63 * 127, so
// vpmaddwd with the lane's scale in the low 16 bits (zero above) multiplies it exactly. The
// groups' sums are the AVX2 kernel's integers, in the same lanes, with the same floats after
// them: the same result.
float dot_q6_k(const BlockQ6_K* x, const Y8& y, int64_t k) {
  __m256 acc = _mm256_setzero_ps();
  const __m512i low = _mm512_set1_epi8(0x0F), top = _mm512_set1_epi8(0x30), word = _mm512_set1_epi32(0xFFFF);
  // Groups 0 and 1 of a half take their top bits from bits 0-1 and 2-3 of each qh byte (shifted
  // up to bits 4-5), groups 2 and 3 from bits 4-5 and 6-7 (shifted down).
  const __m512i up = _mm512_setr_epi64(4, 4, 4, 4, 2, 2, 2, 2), down = _mm512_setr_epi64(0, 0, 0, 0, 2, 2, 2, 2);
  // Lane l of the groups 2p, 2p + 1 of half h: scale 8h + 4p + l / 4.
  __m128i pick[4];
  for (int i = 0; i < 4; ++i)
    pick[i] = _mm_setr_epi8(4 * i, 4 * i, 4 * i, 4 * i, 4 * i + 1, 4 * i + 1, 4 * i + 1, 4 * i + 1, 4 * i + 2, 4 * i + 2,
                            4 * i + 2, 4 * i + 2, 4 * i + 3, 4 * i + 3, 4 * i + 3, 4 * i + 3);
  for (int64_t b = 0; b < k / kQK_K; ++b) {
    const __m128i sc8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x[b].scales));
    __m512i s[4];  // groups 4h + 2p and 4h + 2p + 1 in s[2h + p]
    for (int h = 0; h < 2; ++h) {
      const __m512i ql = _mm512_loadu_si512(x[b].ql + 64 * h);
      const __m512i qh = _mm512_broadcast_i64x4(avx2::load32(x[b].qh + 32 * h));
      const __m512i q01 = _mm512_or_si512(_mm512_and_si512(ql, low), _mm512_and_si512(_mm512_sllv_epi64(qh, up), top));
      const __m512i q23 = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi64(ql, 4), low),
                                          _mm512_and_si512(_mm512_srlv_epi64(qh, down), top));
      const int8_t* yq = y.qs + 256 * b + 128 * h;
      const __m512i p01 = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q01, _mm512_loadu_si512(yq));
      const __m512i p23 = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q23, _mm512_loadu_si512(yq + 64));
      const __m512i sc01 = _mm512_and_si512(_mm512_cvtepi8_epi32(_mm_shuffle_epi8(sc8, pick[2 * h])), word);
      const __m512i sc23 = _mm512_and_si512(_mm512_cvtepi8_epi32(_mm_shuffle_epi8(sc8, pick[2 * h + 1])), word);
      s[2 * h] = _mm512_madd_epi16(p01, sc01);
      s[2 * h + 1] = _mm512_madd_epi16(p23, sc23);
    }
    const __m256i totals = totals8(s);
    // Lane j of the madd: group j's two scales times its two half-group sums.
    const __m256i sc16 = _mm256_cvtepi8_epi16(sc8);
    const __m256i offset = _mm256_madd_epi16(sc16, avx2::load32(y.sum16 + 16 * b));
    const __m256i dot = _mm256_sub_epi32(totals, _mm256_slli_epi32(offset, 5));
    const __m256 dd = _mm256_mul_ps(_mm256_set1_ps(avx2::half(x[b].d)), _mm256_loadu_ps(y.d + 8 * b));
    acc = _mm256_fmadd_ps(dd, _mm256_cvtepi32_ps(dot), acc);
  }
  return avx2::hsum(acc);
}

// The Q8_0 dot of vec_avx2.cpp with two blocks per 512-bit vector: |x| against y with x's signs,
// four products per 32-bit lane by vpdpbusd (those the AVX2 kernel's maddubs and madd add), and
// its four accumulators as the halves of two: blocks 4i and 4i + 1 in acc[0], 4i + 2 and 4i + 3
// in acc[1], the last nb % 4 in the low half of acc[0]. The same sums, added in the same order.
float dot_q8_0(const BlockQ8_0* x, const Y8& y, int64_t k) {
  const int64_t nb = k / 32;
  __m512 acc[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
  auto pair = [&](int64_t b, __m512 sum) {  // blocks b and b + 1 into sum
    const __m512i qx = _mm512_inserti64x4(_mm512_castsi256_si512(avx2::load32(x[b].qs)), avx2::load32(x[b + 1].qs), 1);
    const __m512i qy = _mm512_loadu_si512(y.qs + 32 * b);
    const __m512i signed_y = _mm512_mask_sub_epi8(qy, _mm512_movepi8_mask(qx), _mm512_setzero_si512(), qy);
    const __m512 dot = _mm512_cvtepi32_ps(_mm512_dpbusd_epi32(_mm512_setzero_si512(), _mm512_abs_epi8(qx), signed_y));
    const __m512 d = _mm512_insertf32x8(_mm512_set1_ps(avx2::half(x[b].d) * y.d[b]),
                                        _mm256_set1_ps(avx2::half(x[b + 1].d) * y.d[b + 1]), 1);
    return _mm512_fmadd_ps(d, dot, sum);
  };
  int64_t b = 0;
  for (; b + 4 <= nb; b += 4) {
    acc[0] = pair(b, acc[0]);
    acc[1] = pair(b + 2, acc[1]);
  }
  __m256 a[4] = {_mm512_castps512_ps256(acc[0]), _mm512_extractf32x8_ps(acc[0], 1), _mm512_castps512_ps256(acc[1]),
                 _mm512_extractf32x8_ps(acc[1], 1)};
  for (; b < nb; ++b) {
    const __m256i qx = avx2::load32(x[b].qs), qy = avx2::load32(y.qs + 32 * b);
    const __m256i signed_y = _mm256_mask_sub_epi8(qy, _mm256_movepi8_mask(qx), _mm256_setzero_si256(), qy);
    const __m256 dot = _mm256_cvtepi32_ps(_mm256_dpbusd_epi32(_mm256_setzero_si256(), _mm256_abs_epi8(qx), signed_y));
    a[0] = _mm256_fmadd_ps(_mm256_set1_ps(avx2::half(x[b].d) * y.d[b]), dot, a[0]);
  }
  return avx2::hsum(_mm256_add_ps(_mm256_add_ps(a[0], a[1]), _mm256_add_ps(a[2], a[3])));
}

}  // namespace

// The BF16 dot of vec_avx2.cpp, sixteen weights widened per step (zero-extended to 32 bits and
// shifted into the upper halves): accumulator j holds what the AVX2 kernel's accumulators 2j and
// 2j + 1 hold, so that taking its halves apart gives the same sums, added in the same order.
float dot_row_bf16(const uint16_t* x, const float* y, int64_t k) {
  __m512 w[4];
  for (__m512& v : w) v = _mm512_setzero_ps();
  int64_t i = 0;
  for (; i + 64 <= k; i += 64)
    for (int j = 0; j < 4; ++j) {
      const __m512i h = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 16 * j)));
      w[j] = _mm512_fmadd_ps(_mm512_castsi512_ps(_mm512_slli_epi32(h, 16)), _mm512_loadu_ps(y + i + 16 * j), w[j]);
    }
  __m256 a[8];
  for (int j = 0; j < 4; ++j) {
    a[2 * j] = _mm512_castps512_ps256(w[j]);
    a[2 * j + 1] = _mm512_extractf32x8_ps(w[j], 1);
  }
  for (; i + 8 <= k; i += 8) {
    const __m256i h = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)));
    a[0] = _mm256_fmadd_ps(_mm256_castsi256_ps(_mm256_slli_epi32(h, 16)), _mm256_loadu_ps(y + i), a[0]);
  }
  for (int j = 0; j < 4; ++j) a[j] = _mm256_add_ps(a[j], a[j + 4]);
  float s = avx2::hsum(_mm256_add_ps(_mm256_add_ps(a[0], a[1]), _mm256_add_ps(a[2], a[3])));
  for (; i < k; ++i) s += bf16_to_fp32(x[i]) * y[i];
  return s;
}

float dot_row_y8_vnni(Type type, const void* row, const Y8& y, int64_t k) {
  switch (type) {
    case Type::Q8_0: return dot_q8_0(static_cast<const BlockQ8_0*>(row), y, k);
    case Type::Q4_1: return dot_blocks(static_cast<const BlockQ4_1*>(row), y, k);
    case Type::Q5_0: return dot_blocks(static_cast<const BlockQ5_0*>(row), y, k);
    case Type::Q5_1: return dot_blocks(static_cast<const BlockQ5_1*>(row), y, k);
    case Type::Q5_K: return dot_q5_k(static_cast<const BlockQ5_K*>(row), y, k);
    default: return dot_q6_k(static_cast<const BlockQ6_K*>(row), y, k);
  }
}

void dot_row_y8_columns_vnni(Type type, const void* row, const void* columns, size_t column_bytes, int64_t n, int64_t k,
                             float* out) {
  if (type != Type::Q4_K) {
    for (int64_t j = 0; j < n; ++j)
      out[j] = dot_row_y8_vnni(type, row, y8_view(static_cast<const char*>(columns) + j * column_bytes, k), k);
    return;
  }
  const BlockQ4_K* x = static_cast<const BlockQ4_K*>(row);
  avx2::in_column_groups(columns, column_bytes, n, k, out,
                         [&]<int C>(const Y8* y, float* o) { dot_q4_k_columns<C>(x, y, k, o); });
}

float dot_row_y8_fifth(Type type, const void* row, const Y8& y, int64_t k) {
  if (type == Type::Q5_0) return avx2::dot_blocks(static_cast<const BlockQ5_0*>(row), y, k, WithFifthBits{});
  return avx2::dot_blocks(static_cast<const BlockQ5_1*>(row), y, k, WithFifthBits{});
}

}  // namespace vt::avx512

#pragma GCC pop_options

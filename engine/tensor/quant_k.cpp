// Row conversions of the super-block formats Q4_K, Q5_K and Q6_K.
#include <algorithm>
#include <cmath>

#include "tensor/fp16.h"
#include "tensor/quant.h"

namespace vt {
namespace {

constexpr int kSub = 32;  // sub-block of Q4_K / Q5_K

// The smallest F16 value not below v (v >= 0): scales rounded up keep every level in range.
uint16_t fp16_at_least(float v) {
  uint16_t h = fp32_to_fp16(v);
  if (fp16_to_fp32(h) < v) ++h;
  return h;
}

int round_clamp(float v, int lo, int hi) { return std::clamp(static_cast<int>(std::lround(v)), lo, hi); }

// Packs eight 6-bit scales and mins into the 12-byte layout k_scale_min reads.
void pack_scales(const int* sc, const int* m, uint8_t* q) {
  for (int j = 0; j < 4; ++j) {
    q[j] = static_cast<uint8_t>((sc[j] & 63) | ((sc[j + 4] >> 4) << 6));
    q[j + 4] = static_cast<uint8_t>((m[j] & 63) | ((m[j + 4] >> 4) << 6));
    q[j + 8] = static_cast<uint8_t>((sc[j + 4] & 0xF) | ((m[j + 4] & 0xF) << 4));
  }
}

// Shared by Q4_K (15 levels) and Q5_K (31 levels): chooses scales and mins per sub-block of 32
// (x = d*sc*q - dmin*m, q in [0, levels]) and writes the levels to q[256].
template <typename Block>
void quantize_k_levels(const float* x, Block* b, int levels, int* q) {
  float scale[8], minv[8];
  for (int j = 0; j < 8; ++j) {
    const float* s = x + j * kSub;
    float lo = std::min(0.0f, *std::min_element(s, s + kSub));
    float hi = *std::max_element(s, s + kSub);
    scale[j] = (hi - lo) / static_cast<float>(levels);
    minv[j] = -lo;
  }
  const float max_scale = *std::max_element(scale, scale + 8);
  const float max_min = *std::max_element(minv, minv + 8);
  b->d = fp16_at_least(max_scale / 63.0f);
  b->dmin = fp16_at_least(max_min / 63.0f);
  const float d = fp16_to_fp32(b->d), dmin = fp16_to_fp32(b->dmin);
  int sc[8], m[8];
  for (int j = 0; j < 8; ++j) {
    // Rounding the scale up keeps the sub-block's range inside the levels.
    sc[j] = d > 0 ? std::clamp(static_cast<int>(std::ceil(scale[j] / d - 1e-4f)), 0, 63) : 0;
    m[j] = dmin > 0 ? round_clamp(minv[j] / dmin, 0, 63) : 0;
    const float d1 = d * static_cast<float>(sc[j]), m1 = dmin * static_cast<float>(m[j]);
    const float id = d1 > 0 ? 1.0f / d1 : 0.0f;
    for (int l = 0; l < kSub; ++l) q[j * kSub + l] = round_clamp((x[j * kSub + l] + m1) * id, 0, levels);
  }
  pack_scales(sc, m, b->scales);
}

void quantize_q4_k(const float* x, BlockQ4_K* b) {
  int q[kQK_K];
  quantize_k_levels(x, b, 15, q);
  for (int j = 0; j < kQK_K; j += 64)
    for (int l = 0; l < 32; ++l) b->qs[j / 2 + l] = static_cast<uint8_t>(q[j + l] | (q[j + 32 + l] << 4));
}

void dequantize_q4_k(const BlockQ4_K& b, float* y) {
  const float d = fp16_to_fp32(b.d), dmin = fp16_to_fp32(b.dmin);
  const uint8_t* q = b.qs;
  for (int j = 0, is = 0; j < kQK_K; j += 64, is += 2, q += 32) {
    uint8_t sc, m;
    k_scale_min(is, b.scales, &sc, &m);
    const float d1 = d * sc, m1 = dmin * m;
    k_scale_min(is + 1, b.scales, &sc, &m);
    const float d2 = d * sc, m2 = dmin * m;
    for (int l = 0; l < 32; ++l) y[j + l] = d1 * static_cast<float>(q[l] & 0xF) - m1;
    for (int l = 0; l < 32; ++l) y[j + 32 + l] = d2 * static_cast<float>(q[l] >> 4) - m2;
  }
}

void quantize_q5_k(const float* x, BlockQ5_K* b) {
  int q[kQK_K];
  quantize_k_levels(x, b, 31, q);
  std::fill(b->qh, b->qh + kQK_K / 8, 0);
  for (int j = 0, bit = 0; j < kQK_K; j += 64, bit += 2) {
    for (int l = 0; l < 32; ++l) {
      const int lo = q[j + l], hi = q[j + 32 + l];
      b->qs[j / 2 + l] = static_cast<uint8_t>((lo & 0xF) | ((hi & 0xF) << 4));
      b->qh[l] |= static_cast<uint8_t>(((lo >> 4) << bit) | ((hi >> 4) << (bit + 1)));
    }
  }
}

void dequantize_q5_k(const BlockQ5_K& b, float* y) {
  const float d = fp16_to_fp32(b.d), dmin = fp16_to_fp32(b.dmin);
  const uint8_t* ql = b.qs;
  uint8_t u1 = 1, u2 = 2;
  for (int j = 0, is = 0; j < kQK_K; j += 64, is += 2, ql += 32, u1 <<= 2, u2 <<= 2) {
    uint8_t sc, m;
    k_scale_min(is, b.scales, &sc, &m);
    const float d1 = d * sc, m1 = dmin * m;
    k_scale_min(is + 1, b.scales, &sc, &m);
    const float d2 = d * sc, m2 = dmin * m;
    for (int l = 0; l < 32; ++l) y[j + l] = d1 * static_cast<float>((ql[l] & 0xF) + (b.qh[l] & u1 ? 16 : 0)) - m1;
    for (int l = 0; l < 32; ++l) y[j + 32 + l] = d2 * static_cast<float>((ql[l] >> 4) + (b.qh[l] & u2 ? 16 : 0)) - m2;
  }
}

// Q6_K: sixteen sub-blocks of 16, signed 8-bit scales, levels -32..31.
void quantize_q6_k(const float* x, BlockQ6_K* b) {
  float scale[16];
  float max_abs_scale = 0;
  for (int j = 0; j < 16; ++j) {
    float amax = 0, signed_max = 0;
    for (int l = 0; l < 16; ++l) {
      const float v = x[j * 16 + l];
      if (std::fabs(v) > amax) {
        amax = std::fabs(v);
        signed_max = v;
      }
    }
    scale[j] = signed_max / -32.0f;
    max_abs_scale = std::max(max_abs_scale, std::fabs(scale[j]));
  }
  b->d = fp16_at_least(max_abs_scale / 127.0f);
  const float d = fp16_to_fp32(b->d);
  int q[kQK_K];
  for (int j = 0; j < 16; ++j) {
    b->scales[j] = static_cast<int8_t>(d > 0 ? round_clamp(scale[j] / d, -127, 127) : 0);
    const float d1 = d * b->scales[j];
    const float id = d1 != 0 ? 1.0f / d1 : 0.0f;
    for (int l = 0; l < 16; ++l) q[j * 16 + l] = round_clamp(x[j * 16 + l] * id, -32, 31) + 32;
  }
  for (int n = 0; n < kQK_K; n += 128) {
    uint8_t* ql = b->ql + n / 2;
    uint8_t* qh = b->qh + n / 4;
    for (int l = 0; l < 32; ++l) {
      const int q1 = q[n + l], q2 = q[n + l + 32], q3 = q[n + l + 64], q4 = q[n + l + 96];
      ql[l] = static_cast<uint8_t>((q1 & 0xF) | ((q3 & 0xF) << 4));
      ql[l + 32] = static_cast<uint8_t>((q2 & 0xF) | ((q4 & 0xF) << 4));
      qh[l] = static_cast<uint8_t>((q1 >> 4) | ((q2 >> 4) << 2) | ((q3 >> 4) << 4) | ((q4 >> 4) << 6));
    }
  }
}

void dequantize_q6_k(const BlockQ6_K& b, float* y) {
  const float d = fp16_to_fp32(b.d);
  const uint8_t* ql = b.ql;
  const uint8_t* qh = b.qh;
  const int8_t* sc = b.scales;
  for (int n = 0; n < kQK_K; n += 128, y += 128, ql += 64, qh += 32, sc += 8) {
    for (int l = 0; l < 32; ++l) {
      const int is = l / 16;
      const int q1 = ((ql[l] & 0xF) | (((qh[l] >> 0) & 3) << 4)) - 32;
      const int q2 = ((ql[l + 32] & 0xF) | (((qh[l] >> 2) & 3) << 4)) - 32;
      const int q3 = ((ql[l] >> 4) | (((qh[l] >> 4) & 3) << 4)) - 32;
      const int q4 = ((ql[l + 32] >> 4) | (((qh[l] >> 6) & 3) << 4)) - 32;
      y[l] = d * sc[is] * static_cast<float>(q1);
      y[l + 32] = d * sc[is + 2] * static_cast<float>(q2);
      y[l + 64] = d * sc[is + 4] * static_cast<float>(q3);
      y[l + 96] = d * sc[is + 6] * static_cast<float>(q4);
    }
  }
}

template <typename Block, void (*kBlock)(const Block&, float*)>
void rows_to_float(const void* src, float* dst, int64_t n) {
  const Block* b = static_cast<const Block*>(src);
  for (int64_t i = 0; i < n / kQK_K; ++i) kBlock(b[i], dst + i * kQK_K);
}

template <typename Block, void (*kBlock)(const float*, Block*)>
void rows_from_float(const float* src, void* dst, int64_t n) {
  Block* b = static_cast<Block*>(dst);
  for (int64_t i = 0; i < n / kQK_K; ++i) kBlock(src + i * kQK_K, &b[i]);
}

}  // namespace

void to_float_q4_k(const void* s, float* d, int64_t n) { rows_to_float<BlockQ4_K, dequantize_q4_k>(s, d, n); }
void from_float_q4_k(const float* s, void* d, int64_t n) { rows_from_float<BlockQ4_K, quantize_q4_k>(s, d, n); }
void to_float_q5_k(const void* s, float* d, int64_t n) { rows_to_float<BlockQ5_K, dequantize_q5_k>(s, d, n); }
void from_float_q5_k(const float* s, void* d, int64_t n) { rows_from_float<BlockQ5_K, quantize_q5_k>(s, d, n); }
void to_float_q6_k(const void* s, float* d, int64_t n) { rows_to_float<BlockQ6_K, dequantize_q6_k>(s, d, n); }
void from_float_q6_k(const float* s, void* d, int64_t n) { rows_from_float<BlockQ6_K, quantize_q6_k>(s, d, n); }

}  // namespace vt

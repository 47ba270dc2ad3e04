// Row conversions of the 16-bit and the 32-element block formats.
#include "tensor/quant.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tensor/fp16.h"

namespace vt {
namespace {

// The value of largest magnitude, sign kept, and the minimum and maximum of a block.
struct BlockStats {
  float amax_signed = 0, amax = 0, min = 0, max = 0;
};
BlockStats stats(const float* x, int n) {
  BlockStats s;
  s.min = s.max = x[0];
  for (int i = 0; i < n; ++i) {
    if (std::fabs(x[i]) > s.amax) {
      s.amax = std::fabs(x[i]);
      s.amax_signed = x[i];
    }
    s.min = std::min(s.min, x[i]);
    s.max = std::max(s.max, x[i]);
  }
  return s;
}

// Quantised value of element j of a 4/5-bit block with the fifth bits in qh (little-endian).
inline int nibble(const uint8_t* qs, int j) { return j < kQK / 2 ? qs[j] & 0xF : qs[j - kQK / 2] >> 4; }
inline uint32_t load_qh(const uint8_t* qh) {
  uint32_t v;
  std::memcpy(&v, qh, 4);
  return v;
}

void put_nibbles(uint8_t* qs, const int* q) {
  for (int j = 0; j < kQK / 2; ++j) qs[j] = static_cast<uint8_t>(q[j] | (q[j + kQK / 2] << 4));
}

// Symmetric blocks (Q4_0, Q5_0): x = d * (q - half), q in [0, 2*half).
template <typename Block, int kHalf>
void quantize_sym(const float* x, Block* b) {
  const BlockStats s = stats(x, kQK);
  const float d = s.amax_signed / -static_cast<float>(kHalf);
  const float id = d != 0 ? 1.0f / d : 0.0f;
  b->d = fp32_to_fp16(d);
  int q[kQK];
  uint32_t qh = 0;
  for (int j = 0; j < kQK; ++j) {
    q[j] = std::clamp(static_cast<int>(std::floor(x[j] * id + kHalf + 0.5f)), 0, 2 * kHalf - 1);
    if constexpr (kHalf == 16) qh |= static_cast<uint32_t>(q[j] >> 4) << j;
    q[j] &= 0xF;
  }
  put_nibbles(b->qs, q);
  if constexpr (kHalf == 16) std::memcpy(b->qh, &qh, 4);
}

// Offset blocks (Q4_1, Q5_1): x = d * q + m, q in [0, levels].
template <typename Block, int kLevels>
void quantize_off(const float* x, Block* b) {
  const BlockStats s = stats(x, kQK);
  const float d = (s.max - s.min) / kLevels;
  const float id = d != 0 ? 1.0f / d : 0.0f;
  b->d = fp32_to_fp16(d);
  b->m = fp32_to_fp16(s.min);
  const float m = fp16_to_fp32(b->m);
  int q[kQK];
  uint32_t qh = 0;
  for (int j = 0; j < kQK; ++j) {
    q[j] = std::clamp(static_cast<int>(std::floor((x[j] - m) * id + 0.5f)), 0, kLevels);
    if constexpr (kLevels == 31) qh |= static_cast<uint32_t>(q[j] >> 4) << j;
    q[j] &= 0xF;
  }
  put_nibbles(b->qs, q);
  if constexpr (kLevels == 31) std::memcpy(b->qh, &qh, 4);
}

template <typename Block>
int level(const Block& b, int j) {
  int q = nibble(b.qs, j);
  if constexpr (requires(const Block& x) { x.qh; }) q |= static_cast<int>((load_qh(b.qh) >> j) & 1u) << 4;
  return q;
}

template <typename Block, int kHalf>
void dequantize_sym(const Block& b, float* y) {
  const float d = fp16_to_fp32(b.d);
  for (int j = 0; j < kQK; ++j) y[j] = d * static_cast<float>(level(b, j) - kHalf);
}

template <typename Block>
void dequantize_off(const Block& b, float* y) {
  const float d = fp16_to_fp32(b.d), m = fp16_to_fp32(b.m);
  for (int j = 0; j < kQK; ++j) y[j] = d * static_cast<float>(level(b, j)) + m;
}

template <typename Block, void (*kBlock)(const Block&, float*)>
void rows_to_float(const void* src, float* dst, int64_t n) {
  const Block* b = static_cast<const Block*>(src);
  for (int64_t i = 0; i < n / kQK; ++i) kBlock(b[i], dst + i * kQK);
}

template <typename Block, void (*kBlock)(const float*, Block*)>
void rows_from_float(const float* src, void* dst, int64_t n) {
  Block* b = static_cast<Block*>(dst);
  for (int64_t i = 0; i < n / kQK; ++i) kBlock(src + i * kQK, &b[i]);
}

void quantize_q8_0(const float* x, BlockQ8_0* b) {
  const float d = stats(x, kQK).amax / 127.0f;
  const float id = d != 0 ? 1.0f / d : 0.0f;
  b->d = fp32_to_fp16(d);
  for (int j = 0; j < kQK; ++j) b->qs[j] = static_cast<int8_t>(std::lround(x[j] * id));
}

void dequantize_q8_0(const BlockQ8_0& b, float* y) {
  const float d = fp16_to_fp32(b.d);
  for (int j = 0; j < kQK; ++j) y[j] = d * static_cast<float>(b.qs[j]);
}

}  // namespace

void to_float_f32(const void* src, float* dst, int64_t n) { std::memcpy(dst, src, n * sizeof(float)); }
void from_float_f32(const float* src, void* dst, int64_t n) { std::memcpy(dst, src, n * sizeof(float)); }

void to_float_f16(const void* src, float* dst, int64_t n) {
  const uint16_t* h = static_cast<const uint16_t*>(src);
  for (int64_t i = 0; i < n; ++i) dst[i] = fp16_to_fp32(h[i]);
}
void from_float_f16(const float* src, void* dst, int64_t n) {
  uint16_t* h = static_cast<uint16_t*>(dst);
  for (int64_t i = 0; i < n; ++i) h[i] = fp32_to_fp16(src[i]);
}
void to_float_bf16(const void* src, float* dst, int64_t n) {
  const uint16_t* h = static_cast<const uint16_t*>(src);
  for (int64_t i = 0; i < n; ++i) dst[i] = bf16_to_fp32(h[i]);
}
void from_float_bf16(const float* src, void* dst, int64_t n) {
  uint16_t* h = static_cast<uint16_t*>(dst);
  for (int64_t i = 0; i < n; ++i) h[i] = fp32_to_bf16(src[i]);
}

void to_float_q4_0(const void* s, float* d, int64_t n) { rows_to_float<BlockQ4_0, dequantize_sym<BlockQ4_0, 8>>(s, d, n); }
void from_float_q4_0(const float* s, void* d, int64_t n) { rows_from_float<BlockQ4_0, quantize_sym<BlockQ4_0, 8>>(s, d, n); }
void to_float_q5_0(const void* s, float* d, int64_t n) { rows_to_float<BlockQ5_0, dequantize_sym<BlockQ5_0, 16>>(s, d, n); }
void from_float_q5_0(const float* s, void* d, int64_t n) { rows_from_float<BlockQ5_0, quantize_sym<BlockQ5_0, 16>>(s, d, n); }
void to_float_q4_1(const void* s, float* d, int64_t n) { rows_to_float<BlockQ4_1, dequantize_off<BlockQ4_1>>(s, d, n); }
void from_float_q4_1(const float* s, void* d, int64_t n) { rows_from_float<BlockQ4_1, quantize_off<BlockQ4_1, 15>>(s, d, n); }
void to_float_q5_1(const void* s, float* d, int64_t n) { rows_to_float<BlockQ5_1, dequantize_off<BlockQ5_1>>(s, d, n); }
void from_float_q5_1(const float* s, void* d, int64_t n) { rows_from_float<BlockQ5_1, quantize_off<BlockQ5_1, 31>>(s, d, n); }
const TypeConversions* get_type_traits(Type t) {
  static const TypeConversions kUnknown{};
  static const TypeConversions kTable[] = {
      {type_traits(Type::F32), to_float_f32, from_float_f32},
      {type_traits(Type::F16), to_float_f16, from_float_f16},
      {type_traits(Type::BF16), to_float_bf16, from_float_bf16},
      {type_traits(Type::Q4_0), to_float_q4_0, from_float_q4_0},
      {type_traits(Type::Q4_1), to_float_q4_1, from_float_q4_1},
      {type_traits(Type::Q5_0), to_float_q5_0, from_float_q5_0},
      {type_traits(Type::Q5_1), to_float_q5_1, from_float_q5_1},
      {type_traits(Type::Q8_0), to_float_q8_0, from_float_q8_0},
      {type_traits(Type::Q4_K), to_float_q4_k, from_float_q4_k},
      {type_traits(Type::Q5_K), to_float_q5_k, from_float_q5_k},
      {type_traits(Type::Q6_K), to_float_q6_k, from_float_q6_k},
  };
  for (const auto& c : kTable)
    if (c.traits->type == t) return &c;
  // Types known by size only share one record per type, made on first use.
  static const TypeConversions kSizeOnly[] = {
      {type_traits(Type::Q8_1)}, {type_traits(Type::Q2_K)}, {type_traits(Type::Q3_K)}, {type_traits(Type::Q8_K)},
      {type_traits(Type::I8)},   {type_traits(Type::I16)},  {type_traits(Type::I32)},  {type_traits(Type::I64)},
      {type_traits(Type::F64)}};
  for (const auto& c : kSizeOnly)
    if (c.traits->type == t) return &c;
  return &kUnknown;
}

bool type_has_compute(Type t) { return get_type_traits(t)->to_float != nullptr; }

void to_float_q8_0(const void* s, float* d, int64_t n) { rows_to_float<BlockQ8_0, dequantize_q8_0>(s, d, n); }
void from_float_q8_0(const float* s, void* d, int64_t n) { rows_from_float<BlockQ8_0, quantize_q8_0>(s, d, n); }

}  // namespace vt

// Portable integer dot products of quantised weight rows with 8-bit activations (Y8): each block's
// integer levels times the activations' integers, scaled once per block of 32.
#include "tensor/fp16.h"
#include "tensor/quant.h"
#include "tensor/vec.h"

namespace vt::portable {
namespace {

// Fifth bit of element j of a Q5_0/Q5_1 block (bit j of qh, little-endian).
inline int fifth_bit(const uint8_t* qh, int j) { return (qh[j / 8] >> (j % 8)) & 1; }

// Level (0..15 or 0..31) of element j of a block of 32 with nibbles (and fifth bits).
template <typename Block>
inline int level(const Block& b, int j) {
  int q = j < 16 ? b.qs[j] & 0xF : b.qs[j - 16] >> 4;
  if constexpr (requires { b.qh; }) q |= fifth_bit(b.qh, j) << 4;
  return q;
}

// Sum over blocks of 32: d * dy * (dot - offset * ysum) + m * dy * ysum (m = 0 for symmetric types).
template <typename Block, int kOffset>
float dot_blocks(const Block* x, const Y8& y, int64_t k) {
  float sum = 0;
  for (int64_t b = 0; b < k / 32; ++b) {
    int32_t dot = 0;
    for (int j = 0; j < 32; ++j) dot += level(x[b], j) * y.qs[b * 32 + j];
    sum += fp16_to_fp32(x[b].d) * y.d[b] * static_cast<float>(dot - kOffset * y.sum[b]);
    if constexpr (requires { x[b].m; }) sum += fp16_to_fp32(x[b].m) * y.d[b] * static_cast<float>(y.sum[b]);
  }
  return sum;
}

float dot_q8_0(const BlockQ8_0* x, const Y8& y, int64_t k) {
  float sum = 0;
  for (int64_t b = 0; b < k / 32; ++b) {
    int32_t dot = 0;
    for (int i = 0; i < 32; ++i) dot += x[b].qs[i] * y.qs[b * 32 + i];
    sum += fp16_to_fp32(x[b].d) * y.d[b] * static_cast<float>(dot);
  }
  return sum;
}

// Q4_K and Q5_K: sub-block j of 32 has level 4 bits (and a fifth from qh) with scale sc_j, min m_j.
template <typename Block>
float dot_k(const Block* x, const Y8& y, int64_t k) {
  float sum = 0;
  for (int64_t b = 0; b < k / 256; ++b) {
    const float d = fp16_to_fp32(x[b].d), dmin = fp16_to_fp32(x[b].dmin);
    for (int j = 0; j < 8; ++j) {
      uint8_t sc, m;
      k_scale_min(j, x[b].scales, &sc, &m);
      const uint8_t* q = x[b].qs + (j / 2) * 32;
      const int64_t yb = b * 8 + j;
      int32_t dot = 0;
      for (int i = 0; i < 32; ++i) {
        int level = j % 2 ? q[i] >> 4 : q[i] & 0xF;
        if constexpr (requires { x[b].qh; }) level |= ((x[b].qh[i] >> j) & 1) << 4;
        dot += level * y.qs[yb * 32 + i];
      }
      sum += y.d[yb] * (d * sc * static_cast<float>(dot) - dmin * m * static_cast<float>(y.sum[yb]));
    }
  }
  return sum;
}

// Q6_K: per half of 128, group g of 32 (y block) has levels from ql/qh and two scales of 16.
float dot_q6_k(const BlockQ6_K* x, const Y8& y, int64_t k) {
  float sum = 0;
  for (int64_t b = 0; b < k / 256; ++b) {
    const float d = fp16_to_fp32(x[b].d);
    for (int h = 0; h < 2; ++h) {
      const uint8_t* ql = x[b].ql + 64 * h;
      const uint8_t* qh = x[b].qh + 32 * h;
      const int8_t* sc = x[b].scales + 8 * h;
      for (int g = 0; g < 4; ++g) {
        const int64_t yb = b * 8 + h * 4 + g;
        int32_t dot = 0;
        for (int l = 0; l < 32; ++l) {
          const uint8_t lo = g % 2 ? ql[l + 32] : ql[l];
          const int level = ((g < 2 ? lo & 0xF : lo >> 4) | (((qh[l] >> (2 * g)) & 3) << 4)) - 32;
          dot += sc[2 * g + l / 16] * level * y.qs[yb * 32 + l];
        }
        sum += d * y.d[yb] * static_cast<float>(dot);
      }
    }
  }
  return sum;
}

}  // namespace

float dot_row_y8(Type type, const void* row, const Y8& y, int64_t k) {
  switch (type) {
    case Type::Q8_0: return dot_q8_0(static_cast<const BlockQ8_0*>(row), y, k);
    case Type::Q4_0: return dot_blocks<BlockQ4_0, 8>(static_cast<const BlockQ4_0*>(row), y, k);
    case Type::Q4_1: return dot_blocks<BlockQ4_1, 0>(static_cast<const BlockQ4_1*>(row), y, k);
    case Type::Q5_0: return dot_blocks<BlockQ5_0, 16>(static_cast<const BlockQ5_0*>(row), y, k);
    case Type::Q5_1: return dot_blocks<BlockQ5_1, 0>(static_cast<const BlockQ5_1*>(row), y, k);
    case Type::Q4_K: return dot_k(static_cast<const BlockQ4_K*>(row), y, k);
    case Type::Q5_K: return dot_k(static_cast<const BlockQ5_K*>(row), y, k);
    default: return dot_q6_k(static_cast<const BlockQ6_K*>(row), y, k);
  }
}

// The portable dots take the columns as quantize_y8 writes them.
void y8_prepare_columns(Type, void*, int64_t) {}

void dot_row_y8_columns(Type type, const void* row, const void* columns, size_t column_bytes, int64_t n, int64_t k,
                        float* out) {
  for (int64_t j = 0; j < n; ++j)
    out[j] = portable::dot_row_y8(type, row, y8_view(static_cast<const char*>(columns) + j * column_bytes, k), k);
}

}  // namespace vt::portable

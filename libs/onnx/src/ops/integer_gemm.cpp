// The exact integer product: B is packed block by block into panels of 16 columns, each panel its
// rows in pairs (column j's rows p and p + 1 side by side), so that one multiply-add of 16-bit
// pairs gives eight columns' sums of two rows; a tile of up to six rows of A meets a panel at a
// time, its twelve sums held in registers.
#include "integer_gemm.h"

#include <algorithm>
#include <cstring>

#include <immintrin.h>

#include "../parallel.h"
#include "gemm.h"
#include "matvec.h"

namespace vonnx::detail {
namespace {

constexpr int64_t kPanel = 16;                   // columns of a panel
constexpr int64_t kBlock = 4 * kPanel;           // columns packed at a time
constexpr int64_t kTileRows = 6;                 // rows of A per tile

// Columns [first, last) of B as panels: panel q holds pairs * 2 * kPanel values, rows past k and
// columns past `last` zero.
void pack_block(const IntegerRows& b, int64_t k, int64_t first, int64_t last, int16_t* packed, int16_t* row) {
  const int64_t width = last - first, panels = (width + kPanel - 1) / kPanel;
  const int64_t kp = integer_row_stride(k), padded = panels * kPanel;
  for (int64_t p = 0; p < kp; ++p) {
    if (p < k) {
      b(p, first, last, row);
      std::fill(row + width, row + padded, int16_t{0});
    } else {
      std::fill(row, row + padded, int16_t{0});
    }
    int16_t* dst = packed + (p / 2) * 2 * kPanel + (p & 1);
    for (int64_t q = 0; q < panels; ++q) {
      int16_t* panel = dst + q * kp * kPanel;
      const int16_t* src = row + q * kPanel;
      for (int64_t j = 0; j < kPanel; ++j) panel[2 * j] = src[j];
    }
  }
}

// The tile's sums (rows x kPanel, row-major) into C, `cols` columns of them.
void store_tile(const int32_t* sums, int rows, int32_t* c, int64_t ldc, int64_t cols) {
  for (int r = 0; r < rows; ++r) std::copy_n(sums + r * kPanel, cols, c + r * ldc);
}

template <int R>
__attribute__((target("avx2"))) void tile_avx2(int64_t pairs, const int16_t* a, int64_t lda, const int16_t* panel,
                                               int32_t* c, int64_t ldc, int64_t cols) {
  __m256i lo[R], hi[R];
#pragma GCC unroll 6
  for (int r = 0; r < R; ++r) lo[r] = hi[r] = _mm256_setzero_si256();
  for (int64_t q = 0; q < pairs; ++q) {
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(panel + q * 2 * kPanel));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(panel + q * 2 * kPanel + kPanel));
#pragma GCC unroll 6
    for (int r = 0; r < R; ++r) {
      int32_t pair;
      std::memcpy(&pair, a + r * lda + 2 * q, sizeof pair);
      const __m256i av = _mm256_set1_epi32(pair);
      lo[r] = _mm256_add_epi32(lo[r], _mm256_madd_epi16(av, b0));
      hi[r] = _mm256_add_epi32(hi[r], _mm256_madd_epi16(av, b1));
    }
  }
  if (cols == kPanel) {
#pragma GCC unroll 6
    for (int r = 0; r < R; ++r) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + r * ldc), lo[r]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + r * ldc + 8), hi[r]);
    }
    return;
  }
  alignas(32) int32_t sums[R * kPanel];
#pragma GCC unroll 6
  for (int r = 0; r < R; ++r) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums + r * kPanel), lo[r]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums + r * kPanel + 8), hi[r]);
  }
  store_tile(sums, R, c, ldc, cols);
}

// The same in portable loops; unsigned sums wrap as the vector ones do.
void tile_portable(int rows, int64_t pairs, const int16_t* a, int64_t lda, const int16_t* panel, int32_t* c, int64_t ldc,
                   int64_t cols) {
  uint32_t sums[kTileRows * kPanel] = {};
  for (int r = 0; r < rows; ++r) {
    const int16_t* ar = a + r * lda;
    uint32_t* s = sums + r * kPanel;
    for (int64_t q = 0; q < pairs; ++q) {
      const int32_t a0 = ar[2 * q], a1 = ar[2 * q + 1];
      const int16_t* bq = panel + q * 2 * kPanel;
      for (int64_t j = 0; j < kPanel; ++j) {
        s[j] += static_cast<uint32_t>(a0 * bq[2 * j] + a1 * bq[2 * j + 1]);
      }
    }
  }
  int32_t out[kTileRows * kPanel];
  for (int64_t i = 0; i < kTileRows * kPanel; ++i) out[i] = static_cast<int32_t>(sums[i]);
  store_tile(out, rows, c, ldc, cols);
}

void tile(bool vector, int rows, int64_t pairs, const int16_t* a, int64_t lda, const int16_t* panel, int32_t* c,
          int64_t ldc, int64_t cols) {
  if (!vector) return tile_portable(rows, pairs, a, lda, panel, c, ldc, cols);
  switch (rows) {
    case 1: return tile_avx2<1>(pairs, a, lda, panel, c, ldc, cols);
    case 2: return tile_avx2<2>(pairs, a, lda, panel, c, ldc, cols);
    case 3: return tile_avx2<3>(pairs, a, lda, panel, c, ldc, cols);
    case 4: return tile_avx2<4>(pairs, a, lda, panel, c, ldc, cols);
    case 5: return tile_avx2<5>(pairs, a, lda, panel, c, ldc, cols);
    default: return tile_avx2<6>(pairs, a, lda, panel, c, ldc, cols);
  }
}

}  // namespace

void integer_gemm(int64_t m, int64_t n, int64_t k, const int16_t* a, const IntegerRows& b, int32_t* c, int64_t ldc) {
  if (m <= 0 || n <= 0) return;
  if (k <= 0) {
    for (int64_t i = 0; i < m; ++i) std::fill_n(c + i * ldc, n, 0);
    return;
  }
  const bool vector = avx2_kernels();
  if (!vector) count_portable_kernel_call();
  const int64_t kp = integer_row_stride(k), pairs = kp / 2;
  const int64_t blocks = (n + kBlock - 1) / kBlock, tiles = (m + kTileRows - 1) / kTileRows;
  // With fewer blocks of columns than the threads can share evenly, each block's rows are cut
  // into parts as well (every part packs its block again, a small cost beside its products).
  const int64_t threads = intra_op_threads();
  int64_t parts = 1;
  if (threads > 1 && blocks < 2 * threads) parts = std::min(tiles, (2 * threads + blocks - 1) / blocks);
  const int64_t part_tiles = (tiles + parts - 1) / parts;
  parts = (tiles + part_tiles - 1) / part_tiles;
  const int64_t part_rows = part_tiles * kTileRows;
  const double flops = 2.0 * static_cast<double>(std::min(m, part_rows) * kBlock) * static_cast<double>(k);
  parallel_for(blocks * parts, product_grain(flops), [&](int64_t i0, int64_t i1) {
    std::vector<int16_t> packed(static_cast<size_t>(kp * kBlock)), row(static_cast<size_t>(kBlock));
    int64_t packed_block = -1;
    for (int64_t i = i0; i < i1; ++i) {
      const int64_t block = i / parts, part = i % parts;
      const int64_t first = block * kBlock, last = std::min(n, first + kBlock);
      if (block != packed_block) {
        pack_block(b, k, first, last, packed.data(), row.data());
        packed_block = block;
      }
      const int64_t r1 = std::min(m, (part + 1) * part_rows);
      for (int64_t r = part * part_rows; r < r1; r += kTileRows) {
        const int rows = static_cast<int>(std::min(kTileRows, r1 - r));
        for (int64_t j = first, q = 0; j < last; j += kPanel, ++q) {
          tile(vector, rows, pairs, a + r * kp, kp, packed.data() + q * kp * kPanel, c + r * ldc + j, ldc,
               std::min(kPanel, last - j));
        }
      }
    }
  });
}

}  // namespace vonnx::detail

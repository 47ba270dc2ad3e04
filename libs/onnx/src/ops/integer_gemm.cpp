// The exact integer product: B is packed block by block into panels of 16 columns, each panel its
// rows in pairs (column j's rows p and p + 1 side by side, interleaved in vectors where the
// processor has AVX2), so that one multiply-add of 16-bit pairs gives eight columns' sums of two
// rows; a tile of up to six rows of A meets a panel at a time, its twelve sums held in registers.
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

// Two rows of B (`panels` panels of columns each) side by side into the panels from `dst`: each
// column's value of the first row, then of the second. Panels are kp * kPanel values apart.
void interleave_portable(const int16_t* r0, const int16_t* r1, int64_t panels, int64_t kp, int16_t* dst) {
  for (int64_t q = 0; q < panels; ++q) {
    int16_t* panel = dst + q * kp * kPanel;
    for (int64_t j = 0; j < kPanel; ++j) {
      panel[2 * j] = r0[q * kPanel + j];
      panel[2 * j + 1] = r1[q * kPanel + j];
    }
  }
}

// The same, a panel's sixteen columns of both rows interleaved in two vectors (the unpacks pair
// the columns within each half, the permutes put the halves in order).
__attribute__((target("avx2"))) void interleave_avx2(const int16_t* r0, const int16_t* r1, int64_t panels, int64_t kp,
                                                     int16_t* dst) {
  static_assert(kPanel == 16, "a panel's columns are one vector of each row");
  for (int64_t q = 0; q < panels; ++q) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + q * kPanel));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + q * kPanel));
    const __m256i lo = _mm256_unpacklo_epi16(a, b), hi = _mm256_unpackhi_epi16(a, b);  // columns 0-3 | 8-11, 4-7 | 12-15
    int16_t* panel = dst + q * kp * kPanel;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(panel), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(panel + kPanel), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
}

// Columns [first, last) of B as panels: panel q holds pairs * 2 * kPanel values, rows past k and
// columns past `last` zero. `rows` holds two rows of the panels' width.
void pack_block(const IntegerRows& b, int64_t k, int64_t first, int64_t last, bool vector, int16_t* packed,
                int16_t* rows) {
  const int64_t width = last - first, panels = (width + kPanel - 1) / kPanel;
  const int64_t kp = integer_row_stride(k), padded = panels * kPanel;
  int16_t* r0 = rows;
  int16_t* r1 = rows + padded;
  for (int64_t p = 0; p < kp; p += 2) {  // p < k: kp is k rounded up to even
    b(p, first, last, r0);
    std::fill(r0 + width, r0 + padded, int16_t{0});
    if (p + 1 < k) {
      b(p + 1, first, last, r1);
      std::fill(r1 + width, r1 + padded, int16_t{0});
    } else {
      std::fill(r1, r1 + padded, int16_t{0});
    }
    (vector ? interleave_avx2 : interleave_portable)(r0, r1, panels, kp, packed + p * kPanel);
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
    std::vector<int16_t> packed(static_cast<size_t>(kp * kBlock)), rows(static_cast<size_t>(2 * kBlock));
    int64_t packed_block = -1;
    for (int64_t i = i0; i < i1; ++i) {
      const int64_t block = i / parts, part = i % parts;
      const int64_t first = block * kBlock, last = std::min(n, first + kBlock);
      if (block != packed_block) {
        pack_block(b, k, first, last, vector, packed.data(), rows.data());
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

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

std::vector<int16_t> pack_integer_rows(int64_t n, int64_t k, const IntegerRows& b) {
  if (n <= 0 || k <= 0) return {};
  const bool vector = avx2_kernels();
  const int64_t kp = integer_row_stride(k), blocks = (n + kBlock - 1) / kBlock;
  std::vector<int16_t> packed(static_cast<size_t>(blocks * kp * kBlock)), rows(static_cast<size_t>(2 * kBlock));
  for (int64_t block = 0; block < blocks; ++block) {
    pack_block(b, k, block * kBlock, std::min(n, (block + 1) * kBlock), vector, packed.data() + block * kp * kBlock,
               rows.data());
  }
  return packed;
}

void integer_gemm_packed(int64_t m, int64_t n, int64_t k, const int16_t* a, const int16_t* packed, int32_t* c,
                         int64_t ldc) {
  if (m <= 0 || n <= 0) return;
  if (k <= 0) {
    for (int64_t i = 0; i < m; ++i) std::fill_n(c + i * ldc, n, 0);
    return;
  }
  const bool vector = avx2_kernels();
  if (!vector) count_portable_kernel_call();
  const int64_t kp = integer_row_stride(k), pairs = kp / 2;
  const int64_t blocks = (n + kBlock - 1) / kBlock, tiles = (m + kTileRows - 1) / kTileRows;
  const double flops = 2.0 * static_cast<double>(std::min(m, kTileRows) * kBlock) * static_cast<double>(k);
  parallel_for(blocks * tiles, product_grain(flops), [&](int64_t i0, int64_t i1) {
    for (int64_t i = i0; i < i1; ++i) {
      const int64_t block = i / tiles, r = i % tiles * kTileRows;
      const int64_t first = block * kBlock, last = std::min(n, first + kBlock);
      const int rows = static_cast<int>(std::min(kTileRows, m - r));
      const int16_t* panels = packed + block * kp * kBlock;
      for (int64_t j = first, q = 0; j < last; j += kPanel, ++q) {
        tile(vector, rows, pairs, a + r * kp, kp, panels + q * kp * kPanel, c + r * ldc + j, ldc, std::min(kPanel, last - j));
      }
    }
  });
}

namespace {

// With fewer blocks of columns than the threads can share evenly, each block's rows are cut into
// parts of whole tiles as well: how many parts, and the rows of each.
struct RowParts {
  int64_t parts, rows;
};
RowParts row_parts(int64_t blocks, int64_t tiles, int64_t tile_rows) {
  const int64_t threads = intra_op_threads();
  int64_t parts = 1;
  if (threads > 1 && blocks < 2 * threads) parts = std::min(tiles, (2 * threads + blocks - 1) / blocks);
  const int64_t part_tiles = (tiles + parts - 1) / parts;
  return {(tiles + part_tiles - 1) / part_tiles, part_tiles * tile_rows};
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
  // Every part packs its block again, a small cost beside its products.
  const auto [parts, part_rows] = row_parts(blocks, tiles, kTileRows);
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

namespace vonnx::detail {
namespace {

// The byte product: B is packed a block of columns and a pass of the depth at a time into panels
// of 16 columns, each depth step of four rows one 64-byte vector (column j's four bytes at 4j), so
// that one dot-product step gives sixteen columns' sums of four rows; a tile of up to eight rows
// of A meets two panels at a time, its sixteen sums held in registers.
constexpr int64_t kBytePanel = 16;                     // columns of a panel
constexpr int64_t kByteBlock = 8 * kBytePanel;         // columns packed at a time
constexpr int64_t kByteTileRows = 8;                   // rows of A per tile
constexpr int64_t kBytePass = 512;                     // depth of a pass (a multiple of 4)

// Four rows of a block (each `padded` bytes, a multiple of the panel) as panels of one depth step:
// panel q's step holds column j's bytes of the four rows at 4j; panels are `panel_stride` apart.
void interleave_bytes(const uint8_t* rows, int64_t padded, int64_t panel_stride, uint8_t* dst) {
  for (int64_t q = 0; q < padded / kBytePanel; ++q) {
    const auto load = [&](int t) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + t * padded + q * kBytePanel));
    };
    const __m128i r0 = load(0), r1 = load(1), r2 = load(2), r3 = load(3);
    const __m128i lo01 = _mm_unpacklo_epi8(r0, r1), hi01 = _mm_unpackhi_epi8(r0, r1);
    const __m128i lo23 = _mm_unpacklo_epi8(r2, r3), hi23 = _mm_unpackhi_epi8(r2, r3);
    __m128i* out = reinterpret_cast<__m128i*>(dst + q * panel_stride);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(lo01, lo23));      // columns 0-3
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(lo01, lo23));  // 4-7
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(hi01, hi23));  // 8-11
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(hi01, hi23));  // 12-15
  }
}

// Depth [d0, d1) of columns [first, last) of B as panels of (d1 - d0) / 4 steps each (d1 - d0 a
// multiple of 4; rows past k and columns past `last` zero). `rows` holds four rows of the block.
void pack_bytes(const ByteRows& b, int64_t k, int64_t d0, int64_t d1, int64_t first, int64_t last, uint8_t* packed,
                uint8_t* rows) {
  const int64_t width = last - first;
  const int64_t padded = (width + 2 * kBytePanel - 1) / (2 * kBytePanel) * (2 * kBytePanel);
  const int64_t panel_stride = (d1 - d0) * kBytePanel;
  for (int64_t p = d0; p < d1; p += 4) {
    for (int t = 0; t < 4; ++t) {
      uint8_t* row = rows + t * padded;
      if (p + t < k) {
        b(p + t, first, last, row);
        std::fill(row + width, row + padded, uint8_t{0});
      } else {
        std::fill(row, row + padded, uint8_t{0});
      }
    }
    interleave_bytes(rows, padded, panel_stride, packed + (p - d0) * kBytePanel);
  }
}

constexpr __mmask16 lanes(int64_t count) {
  return count >= 16 ? __mmask16(0xffff) : count <= 0 ? __mmask16(0) : static_cast<__mmask16>((1u << count) - 1);
}

// R rows of A against two panels (`steps` steps, the second panel `panel_stride` bytes after the
// first), into cols <= 32 columns of C: the sums start from C (`more`: a later pass) or from minus
// the rows' offsets.
template <int R>
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void byte_tile(int64_t steps, const int8_t* a, int64_t lda,
                                                                     const uint8_t* panel, int64_t panel_stride,
                                                                     const int32_t* offset, bool more, int32_t* c,
                                                                     int64_t ldc, int64_t cols) {
  const __mmask16 m0 = lanes(cols), m1 = lanes(cols - kBytePanel);
  __m512i lo[R], hi[R];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
    if (more) {
      lo[r] = _mm512_maskz_loadu_epi32(m0, c + r * ldc);
      hi[r] = _mm512_maskz_loadu_epi32(m1, c + r * ldc + kBytePanel);
    } else {
      lo[r] = hi[r] = _mm512_set1_epi32(offset ? -offset[r] : 0);
    }
  }
  const uint8_t* p1 = panel + panel_stride;
  for (int64_t q = 0; q < steps; ++q) {
    const __m512i b0 = _mm512_loadu_si512(panel + q * 4 * kBytePanel);
    const __m512i b1 = _mm512_loadu_si512(p1 + q * 4 * kBytePanel);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      int32_t quad;
      std::memcpy(&quad, a + r * lda + 4 * q, sizeof quad);
      const __m512i av = _mm512_set1_epi32(quad);
      lo[r] = _mm512_dpbusd_epi32(lo[r], b0, av);
      hi[r] = _mm512_dpbusd_epi32(hi[r], b1, av);
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
    _mm512_mask_storeu_epi32(c + r * ldc, m0, lo[r]);
    _mm512_mask_storeu_epi32(c + r * ldc + kBytePanel, m1, hi[r]);
  }
}

void byte_tile_rows(int rows, int64_t steps, const int8_t* a, int64_t lda, const uint8_t* panel, int64_t panel_stride,
                    const int32_t* offset, bool more, int32_t* c, int64_t ldc, int64_t cols) {
  switch (rows) {
    case 1: return byte_tile<1>(steps, a, lda, panel, panel_stride, offset, more, c, ldc, cols);
    case 2: return byte_tile<2>(steps, a, lda, panel, panel_stride, offset, more, c, ldc, cols);
    case 3: return byte_tile<3>(steps, a, lda, panel, panel_stride, offset, more, c, ldc, cols);
    case 4: return byte_tile<4>(steps, a, lda, panel, panel_stride, offset, more, c, ldc, cols);
    case 5: return byte_tile<5>(steps, a, lda, panel, panel_stride, offset, more, c, ldc, cols);
    case 6: return byte_tile<6>(steps, a, lda, panel, panel_stride, offset, more, c, ldc, cols);
    case 7: return byte_tile<7>(steps, a, lda, panel, panel_stride, offset, more, c, ldc, cols);
    default: return byte_tile<8>(steps, a, lda, panel, panel_stride, offset, more, c, ldc, cols);
  }
}

}  // namespace

bool byte_gemm_runs() {
  static const bool dot_products = __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512bw");
  return dot_products && avx512_kernels();
}

void byte_gemm(int64_t m, int64_t n, int64_t k, const int8_t* a, const int32_t* offset, const ByteRows& b, int32_t* c,
               int64_t ldc) {
  if (m <= 0 || n <= 0) return;
  if (k <= 0) {  // no pass runs: the sums are minus the offsets
    for (int64_t i = 0; i < m; ++i) std::fill_n(c + i * ldc, n, offset ? -offset[i] : 0);
    return;
  }
  const int64_t k4 = byte_row_stride(k);
  const int64_t blocks = (n + kByteBlock - 1) / kByteBlock, tiles = (m + kByteTileRows - 1) / kByteTileRows;
  const auto [parts, part_rows] = row_parts(blocks, tiles, kByteTileRows);
  const double flops = 2.0 * static_cast<double>(std::min(m, part_rows) * kByteBlock) * static_cast<double>(k4);
  parallel_for(blocks * parts, product_grain(flops), [&](int64_t i0, int64_t i1) {
    std::vector<uint8_t> packed(static_cast<size_t>(std::min(k4, kBytePass) * kByteBlock));
    std::vector<uint8_t> rows(static_cast<size_t>(4 * kByteBlock));
    for (int64_t i = i0; i < i1; ++i) {
      const int64_t block = i / parts, part = i % parts;
      const int64_t first = block * kByteBlock, last = std::min(n, first + kByteBlock);
      const int64_t r0 = part * part_rows, r1 = std::min(m, r0 + part_rows);
      for (int64_t d0 = 0; d0 < k4; d0 += kBytePass) {
        const int64_t d1 = std::min(k4, d0 + kBytePass), steps = (d1 - d0) / 4, panel_stride = (d1 - d0) * kBytePanel;
        pack_bytes(b, k, d0, d1, first, last, packed.data(), rows.data());
        for (int64_t r = r0; r < r1; r += kByteTileRows) {
          const int count = static_cast<int>(std::min(kByteTileRows, r1 - r));
          for (int64_t j = first, q = 0; j < last; j += 2 * kBytePanel, q += 2) {
            byte_tile_rows(count, steps, a + r * k4 + d0, k4, packed.data() + q * panel_stride, panel_stride,
                           offset ? offset + r : nullptr, d0 > 0, c + r * ldc + j, ldc,
                           std::min(2 * kBytePanel, last - j));
          }
        }
      }
    }
  });
}

}  // namespace vonnx::detail

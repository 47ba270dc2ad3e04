// The product with constant weights packed at load. Per call the work is split into one equal
// share per thread (of the panels, or of the rows when there are few panels); each share walks
// the depth in passes of at most kMaxDepth, packs A for the pass (up to kTileRows rows interleaved
// per depth step) and meets each 24-column panel of B (kMaxDepth x 24 floats, in cache while the
// row tiles read it; one pass over a depth of 384 is faster than two of 192, the sums of C written
// once instead of read back) in a 4 x 24 register tile: twelve sums of eight lanes, one broadcast
// of A and three vector loads of B a depth step. Whichever operand is the larger is read from memory once
// (see weight_product). The first pass writes C with the bias added, later passes add onto it,
// and the last applies the activation to each block it leaves. A decoder's few rows make one
// block, so that every panel is read from memory once.
#include "weight_product.h"

#include <algorithm>
#include <array>
#include <utility>

#include <immintrin.h>

#include "../fuse.h"
#include "../parallel.h"
#include "gemm.h"
#include "matvec.h"
#include "util.h"

namespace vonnx::detail {
namespace {

constexpr int64_t kTileRows = 4;
constexpr int64_t kTileCols = kWeightPanelColumns;
constexpr int64_t kMaxDepth = 384;    // depth of one pass: 36 KiB of a panel, in L1 and L2
constexpr int64_t kBlockRows = 96;    // rows of A that meet a block of panels: 96 KiB in L2
constexpr int64_t kBlockPanels = 8;   // panels of a block of columns: 192 KiB in L2

// Depth [0, depth) of the rows `src` (kTileRows of them; those past a short tile repeat its first,
// and the kernel does not read them) interleaved: depth step p holds the rows' values in turn.
void pack_tile_portable(const float* const* src, int64_t depth, float* out) {
  for (int64_t p = 0; p < depth; ++p) {
    for (int64_t r = 0; r < kTileRows; ++r) out[p * kTileRows + r] = src[r][p];
  }
}

// The same, eight depth steps at a time: four rows of eight values turned into eight groups of four.
__attribute__((target("avx2"))) void pack_tile_avx2(const float* const* src, int64_t depth, float* out) {
  static_assert(kTileRows == 4, "the transpose below interleaves four rows");
  int64_t p = 0;
  for (; p + 8 <= depth; p += 8) {
    const __m256 r0 = _mm256_loadu_ps(src[0] + p), r1 = _mm256_loadu_ps(src[1] + p);
    const __m256 r2 = _mm256_loadu_ps(src[2] + p), r3 = _mm256_loadu_ps(src[3] + p);
    const __m256 lo01 = _mm256_unpacklo_ps(r0, r1), hi01 = _mm256_unpackhi_ps(r0, r1);
    const __m256 lo23 = _mm256_unpacklo_ps(r2, r3), hi23 = _mm256_unpackhi_ps(r2, r3);
    const __m256 s0 = _mm256_shuffle_ps(lo01, lo23, 0x44), s1 = _mm256_shuffle_ps(lo01, lo23, 0xEE);  // steps 0|4, 1|5
    const __m256 s2 = _mm256_shuffle_ps(hi01, hi23, 0x44), s3 = _mm256_shuffle_ps(hi01, hi23, 0xEE);  // steps 2|6, 3|7
    float* dst = out + p * kTileRows;
    _mm256_storeu_ps(dst, _mm256_permute2f128_ps(s0, s1, 0x20));
    _mm256_storeu_ps(dst + 8, _mm256_permute2f128_ps(s2, s3, 0x20));
    _mm256_storeu_ps(dst + 16, _mm256_permute2f128_ps(s0, s1, 0x31));
    _mm256_storeu_ps(dst + 24, _mm256_permute2f128_ps(s2, s3, 0x31));
  }
  for (; p < depth; ++p) {
    for (int64_t r = 0; r < kTileRows; ++r) out[p * kTileRows + r] = src[r][p];
  }
}

// Rows [i0, i0 + rows) and depth [p0, p0 + depth) of A as the row tiles of row_tile: tile t takes
// kTileRows * depth floats from out + t * kTileRows * depth.
void pack_block_rows(const float* a, int64_t lda, int64_t i0, int64_t rows, int64_t p0, int64_t depth, bool vector,
                     float* out) {
  for (int64_t t = 0; t < row_tile_count<kTileRows>(rows); ++t) {
    const RowTile tile = row_tile<kTileRows>(rows, t);
    const float* src[kTileRows];
    for (int64_t r = 0; r < kTileRows; ++r) src[r] = a + (i0 + tile.first + (r < tile.count ? r : 0)) * lda + p0;
    (vector ? pack_tile_avx2 : pack_tile_portable)(src, depth, out + t * kTileRows * depth);
  }
}

// What a tile does with its sums: add them onto C (a later pass) or write them with the bias
// added (the first).
struct TileStore {
  float* c;
  int64_t ldc;
  int64_t cols;  // valid columns of the panel, 1 to kTileCols
  bool add;
  const float* bias;  // the panel's cols values, or null
};

template <int R> void tile_portable(int64_t depth, const float* a, const float* b, const TileStore& s) {
  float acc[R][kTileCols] = {};
  for (int64_t p = 0; p < depth; ++p) {
    for (int r = 0; r < R; ++r) {
      const float x = a[p * kTileRows + r];
      for (int64_t j = 0; j < kTileCols; ++j) acc[r][j] += x * b[p * kTileCols + j];
    }
  }
  for (int r = 0; r < R; ++r) {
    float* row = s.c + r * s.ldc;
    for (int64_t j = 0; j < s.cols; ++j) {
      float v = acc[r][j];
      if (s.add) v += row[j];
      if (s.bias) v += s.bias[j];
      row[j] = v;
    }
  }
}

__attribute__((target("avx2"))) __m256i lanes8(int64_t n) {
  const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(std::clamp<int64_t>(n, 0, 8))), index);
}

// The tile's sums written as `s` says, through lane masks unless the panel's columns are all valid.
template <int R, bool Full>
__attribute__((target("avx2,fma"), always_inline)) inline void store_tile(const __m256 (&acc)[R][kTileCols / 8],
                                                                       const TileStore& s) {
  constexpr int V = kTileCols / 8;
  __m256i mask[V];
  __m256 bias[V];
#pragma GCC unroll 4
  for (int v = 0; v < V; ++v) {
    mask[v] = lanes8(s.cols - 8 * v);
    bias[v] = !s.bias ? _mm256_setzero_ps() : Full ? _mm256_loadu_ps(s.bias + 8 * v) : _mm256_maskload_ps(s.bias + 8 * v, mask[v]);
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
    float* row = s.c + r * s.ldc;
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
      __m256 x = _mm256_add_ps(acc[r][v], bias[v]);
      if (s.add) x = _mm256_add_ps(x, Full ? _mm256_loadu_ps(row + 8 * v) : _mm256_maskload_ps(row + 8 * v, mask[v]));
      if (Full) {
        _mm256_storeu_ps(row + 8 * v, x);
      } else {
        _mm256_maskstore_ps(row + 8 * v, mask[v], x);
      }
    }
  }
}

template <int R>
__attribute__((target("avx2,fma"))) void tile_avx2(int64_t depth, const float* a, const float* b, const TileStore& s) {
  constexpr int V = kTileCols / 8;
  __m256 acc[R][V];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) acc[r][v] = _mm256_setzero_ps();
  }
#pragma GCC unroll 4
  for (int64_t p = 0; p < depth; ++p) {
    __m256 w[V];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) w[v] = _mm256_load_ps(b + p * kTileCols + 8 * v);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      const __m256 x = _mm256_broadcast_ss(a + p * kTileRows + r);
#pragma GCC unroll 4
      for (int v = 0; v < V; ++v) acc[r][v] = _mm256_fmadd_ps(x, w[v], acc[r][v]);
    }
  }
  if (s.cols == kTileCols) {
    store_tile<R, true>(acc, s);
  } else {  // the last panel of a matrix whose columns are not a multiple of the panel's
    store_tile<R, false>(acc, s);
  }
}

using TileFn = void (*)(int64_t, const float*, const float*, const TileStore&);

// The kernels of 1 to kTileRows rows, AVX2 or portable.
template <int... R> constexpr std::array<TileFn, sizeof...(R)> avx2_tiles(std::integer_sequence<int, R...>) {
  return {tile_avx2<R + 1>...};
}
template <int... R> constexpr std::array<TileFn, sizeof...(R)> portable_tiles(std::integer_sequence<int, R...>) {
  return {tile_portable<R + 1>...};
}
constexpr auto kAvx2Tiles = avx2_tiles(std::make_integer_sequence<int, kTileRows>());
constexpr auto kPortableTiles = portable_tiles(std::make_integer_sequence<int, kTileRows>());

}  // namespace

int64_t weight_panels_size(int64_t k, int64_t n) { return (n + kTileCols - 1) / kTileCols * kTileCols * k; }

void pack_weight_panels(const float* b, bool transposed, int64_t k, int64_t n, float scale, float* panels) {
  const int64_t count = (n + kTileCols - 1) / kTileCols;
  for (int64_t j = 0; j < count; ++j) {
    float* panel = panels + j * k * kTileCols;
    const int64_t valid = std::min(kTileCols, n - j * kTileCols);
    if (transposed) {  // each column is a row of b
      for (int64_t c = 0; c < kTileCols; ++c) {
        const float* src = c < valid ? b + (j * kTileCols + c) * k : nullptr;
        for (int64_t p = 0; p < k; ++p) panel[p * kTileCols + c] = src ? scale * src[p] : 0.0f;
      }
    } else {  // each depth step is a stretch of a row of b
      for (int64_t p = 0; p < k; ++p) {
        const float* src = b + p * n + j * kTileCols;
        for (int64_t c = 0; c < kTileCols; ++c) panel[p * kTileCols + c] = c < valid ? scale * src[c] : 0.0f;
      }
    }
  }
}

void weight_product(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* panels,
                    const float* bias, Activation act, float* c, int64_t ldc) {
  if (m == 0 || n == 0) return;
  note_product({m, n, k, false, false});
  if (k == 0) {  // no depth: the bias alone
    for (int64_t i = 0; i < m; ++i) {
      float* row = c + i * ldc;
      for (int64_t j = 0; j < n; ++j) row[j] = bias ? bias[j] : 0.0f;
      activate(act, row, n);
    }
    return;
  }
  const bool vector = avx2_kernels();
  if (!vector) count_portable_kernel_call();
  const TileFn* tiles = vector ? kAvx2Tiles.data() : kPortableTiles.data();
  const int64_t passes = (k + kMaxDepth - 1) / kMaxDepth;
  const int64_t pass_depth = (k + passes - 1) / passes;
  const int64_t panel_count = (n + kTileCols - 1) / kTileCols;
  // Whichever operand is the larger is read from memory once: with more weights than rows of A,
  // each block of columns meets every block of rows while its panels stay in L2; else each block
  // of rows, packed once a pass, meets every panel.
  const bool columns_outer = m <= n;
  // Rows [r0, r1) by panels [j0, j1) on the calling thread.
  auto part = [&](int64_t r0, int64_t r1, int64_t j0, int64_t j1) {
    if (r0 >= r1 || j0 >= j1) return;
    const int64_t row_blocks = (r1 - r0 + kBlockRows - 1) / kBlockRows;
    const int64_t block_rows = ((r1 - r0 + row_blocks - 1) / row_blocks + kTileRows - 1) / kTileRows * kTileRows;
    const int64_t column_blocks = (j1 - j0 + kBlockPanels - 1) / kBlockPanels;
    // Rows outer: one block of rows packed at a time; columns outer: all of them, once a pass.
    const int64_t packed_rows = columns_outer ? (r1 - r0 + kTileRows - 1) / kTileRows * kTileRows : block_rows;
    thread_local ScratchBuffer rows_buffer;
    float* packed = rows_buffer.floats(static_cast<size_t>(packed_rows * pass_depth));
    for (int64_t pass = 0; pass < passes; ++pass) {
      const int64_t p0 = pass * pass_depth, depth = std::min(pass_depth, k - p0);
      if (columns_outer) {  // each block of rows in its own tiles, at the place of its first row
        for (int64_t i0 = r0; i0 < r1; i0 += block_rows) {
          pack_block_rows(a, lda, i0, std::min(block_rows, r1 - i0), p0, depth, vector, packed + (i0 - r0) * depth);
        }
      }
      for (int64_t outer = 0; outer < (columns_outer ? column_blocks : row_blocks); ++outer) {
        for (int64_t inner = 0; inner < (columns_outer ? row_blocks : column_blocks); ++inner) {
          const int64_t rb = columns_outer ? inner : outer, cb = columns_outer ? outer : inner;
          const int64_t i0 = r0 + rb * block_rows, rows = std::min(block_rows, r1 - i0);
          const int64_t c0 = j0 + cb * kBlockPanels, c1 = std::min(c0 + kBlockPanels, j1);
          if (!columns_outer && cb == 0) pack_block_rows(a, lda, i0, rows, p0, depth, vector, packed);
          const float* block = columns_outer ? packed + (i0 - r0) * depth : packed;
          for (int64_t j = c0; j < c1; ++j) {
            const float* panel = panels + j * k * kTileCols + p0 * kTileCols;
            TileStore store{nullptr, ldc, std::min(kTileCols, n - j * kTileCols), pass > 0,
                            pass == 0 && bias ? bias + j * kTileCols : nullptr};
            for (int64_t t = 0; t < row_tile_count<kTileRows>(rows); ++t) {
              const RowTile tile = row_tile<kTileRows>(rows, t);
              store.c = c + (i0 + tile.first) * ldc + j * kTileCols;
              tiles[tile.count - 1](depth, block + t * kTileRows * depth, panel, store);
            }
          }
          // The last pass: the activation of the block while it is in cache.
          if (act != Activation::None && pass + 1 == passes) {
            const int64_t first = c0 * kTileCols, width = std::min(c1 * kTileCols, n) - first;
            for (int64_t i = i0; i < i0 + rows; ++i) activate(act, c + i * ldc + first, width);
          }
        }
      }
    }
  };
  // One equal share per thread: of the row tiles for a product taller than wide (each thread
  // then packs only its own rows), else of the panels while there are several for each.
  const int64_t threads = intra_op_threads();
  const double flops = 2.0 * static_cast<double>(m * n) * static_cast<double>(k);
  const int64_t shares = std::clamp<int64_t>(static_cast<int64_t>(flops / product_grain(1.0)), 1, threads);
  if (shares <= 1) {
    part(0, m, 0, panel_count);
    return;
  }
  const int64_t row_tiles = (m + kTileRows - 1) / kTileRows;
  const bool by_columns = columns_outer ? panel_count >= 4 * shares || panel_count >= row_tiles : row_tiles < 4 * shares;
  parallel_for(shares, 1, [&](int64_t s0, int64_t s1) {
    for (int64_t s = s0; s < s1; ++s) {
      if (by_columns) {
        part(0, m, panel_count * s / shares, panel_count * (s + 1) / shares);
      } else {
        part(std::min(m, row_tiles * s / shares * kTileRows), std::min(m, row_tiles * (s + 1) / shares * kTileRows), 0,
             panel_count);
      }
    }
  });
}

namespace {

// PackedMatMul: act(a [..., depth] times the packed weights [depth, columns] + bias).
Status packed_matmul(KernelContext& ctx) {
  const Tensor& a = *ctx.in[0];
  const Tensor& w = *ctx.in[1];
  const Tensor* bias = ctx.input(2);
  const int64_t k = ctx.node.attr_int("depth", -1), n = ctx.node.attr_int("columns", -1);
  if (a.type() != ElementType::Float) return fail("the product needs float operands");
  if (w.type() != ElementType::Float || k < 0 || n < 0 || w.rank() != 1 || packed_floats(w) != weight_panels_size(k, n)) {
    return fail("the packed weights do not match the product");
  }
  if (bias && (bias->type() != ElementType::Float || bias->size() != n)) return fail("the bias does not match the product");
  if (a.rank() == 0 || a.shape().back() != k) {
    return fail("cannot multiply " + shape_text(a.shape()) + " by " + shape_text(Shape{k, n}));
  }
  Shape shape = a.shape();
  shape.back() = n;
  auto out = make_tensor(ElementType::Float, shape, false);
  if (!out) return std::unexpected(out.error());
  int64_t m = 1;
  for (size_t d = 0; d + 1 < a.shape().size(); ++d) m *= a.shape()[d];
  weight_product(m, n, k, a.data<float>(), k, packed_start(w), bias ? bias->data<float>() : nullptr,
                 static_cast<Activation>(ctx.node.attr_int("activation", 0)), out->mutable_data<float>(), n);
  ctx.out[0] = std::move(*out);
  return {};
}

// Made by the fusions only, from a MatMul, a MatMulBias or a Gemm whose weights are a constant
// matrix: inputs a, the weights packed (pack_weight_panels) and the bias (or none); "depth" and
// "columns" the weights' shape, "activation" an Activation applied to the result.
constexpr OpEntry kPackedMatMul = {"vireth.fused", "PackedMatMul", packed_matmul, 2, true};

}  // namespace

const OpEntry& packed_matmul_op() { return kPackedMatMul; }

}  // namespace vonnx::detail

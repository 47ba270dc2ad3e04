// Attention of many heads (softmax(scale * Q K^T) V per batch entry and head) in one pass per
// block of query rows. The keys of every head are first packed into panels of kCols keys (each
// depth step the panel's keys side by side) and the values into panels of kCols columns (each key
// the panel's columns), a block of positions of all heads at a time, so that the operands' rows
// are read once from start to end. A block's scores are then made in a kRows x kCols register
// tile, one panel of keys (in L1) meeting every row tile of the block, into rows of the thread's
// buffer sized to stay in L2; each row is normalised there, then meets the value panels in the
// same tile (for a few rows of queries, the values' rows read in place as panels) and is written
// to the output in place of the heads' results transposed back to positions.
#include "attention.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <immintrin.h>

#include "../fuse.h"
#include "../parallel.h"
#include "broadcast.h"
#include "gemm.h"
#include "matvec.h"
#include "util.h"

namespace vonnx::detail {
namespace {

constexpr int64_t kRows = 6;               // twelve sums of eight lanes, two loads and a broadcast
constexpr int64_t kCols = 16;              // keys of a key panel, columns of a value panel
constexpr int64_t kScoreFloats = 1 << 16;  // a block's scores: 256 KiB, in L2 beside a value panel

// Keys [0, n) of one head (rows `row` floats apart, `depth` each; n <= kCols) as a panel: depth
// steps of kCols floats, the keys side by side; keys past n are zero.
void pack_key_panel_portable(const float* k, int64_t row, int64_t n, int64_t depth, float* panel) {
  for (int64_t d = 0; d < depth; ++d) {
    for (int64_t j = 0; j < kCols; ++j) panel[d * kCols + j] = j < n ? k[j * row + d] : 0.0f;
  }
}

// The same, eight keys by eight depth steps at a time turned around in registers.
__attribute__((target("avx2"))) void pack_key_panel_avx2(const float* k, int64_t row, int64_t n, int64_t depth,
                                                         float* panel) {
  static_assert(kCols == 16, "a panel is two halves of eight keys");
  for (int64_t j0 = 0; j0 < kCols; j0 += 8, panel += 8) {
    const int64_t valid = std::clamp<int64_t>(n - j0, 0, 8);
    int64_t d = 0;
    for (; d + 8 <= depth; d += 8) {
      __m256 r[8];
#pragma GCC unroll 8
      for (int64_t j = 0; j < 8; ++j) r[j] = j < valid ? _mm256_loadu_ps(k + (j0 + j) * row + d) : _mm256_setzero_ps();
      const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
      const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
      const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
      const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
      const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
      const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
      const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
      const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
      float* dst = panel + d * kCols;  // depth steps d to d + 7, the eight keys of each side by side
      _mm256_store_ps(dst + 0 * kCols, _mm256_permute2f128_ps(s0, s4, 0x20));
      _mm256_store_ps(dst + 1 * kCols, _mm256_permute2f128_ps(s1, s5, 0x20));
      _mm256_store_ps(dst + 2 * kCols, _mm256_permute2f128_ps(s2, s6, 0x20));
      _mm256_store_ps(dst + 3 * kCols, _mm256_permute2f128_ps(s3, s7, 0x20));
      _mm256_store_ps(dst + 4 * kCols, _mm256_permute2f128_ps(s0, s4, 0x31));
      _mm256_store_ps(dst + 5 * kCols, _mm256_permute2f128_ps(s1, s5, 0x31));
      _mm256_store_ps(dst + 6 * kCols, _mm256_permute2f128_ps(s2, s6, 0x31));
      _mm256_store_ps(dst + 7 * kCols, _mm256_permute2f128_ps(s3, s7, 0x31));
    }
    for (; d < depth; ++d) {
      for (int64_t j = 0; j < 8; ++j) panel[d * kCols + j] = j < valid ? k[(j0 + j) * row + d] : 0.0f;
    }
  }
}

// Values [0, n) of one head (rows `row` floats apart, `columns` each) into the value panels of a
// head of `keys` keys, from the panels' row `first` (panel c holds the keys' columns c * kCols on,
// kCols floats a key); columns past the last are zero.
void pack_value_rows(const float* v, int64_t row, int64_t n, int64_t columns, int64_t keys, int64_t first,
                     float* panels) {
  for (int64_t c0 = 0; c0 < columns; c0 += kCols) {
    float* dst = panels + c0 * keys + first * kCols;
    const int64_t valid = std::min(kCols, columns - c0);
    if (valid == kCols) {  // a copy of a constant size, made inline
      for (int64_t j = 0; j < n; ++j, dst += kCols) std::memcpy(dst, v + j * row + c0, sizeof(float) * kCols);
      continue;
    }
    for (int64_t j = 0; j < n; ++j, dst += kCols) {
      std::copy_n(v + j * row + c0, valid, dst);
      std::fill(dst + valid, dst + kCols, 0.0f);
    }
  }
}

// Where a tile's sums go: R rows `ld` floats apart, the first `cols` columns, times `scale`.
struct TileStore {
  float* c;
  int64_t ld;
  int64_t cols;
  float scale;
};

// The sums of R rows of a (rows lda apart, read from column 0 through depth - 1) with a panel
// (depth steps of kCols floats, ldb apart).
template <int R>
void tile_portable(int64_t depth, const float* a, int64_t lda, const float* panel, int64_t ldb, const TileStore& s) {
  float acc[R][kCols] = {};
  for (int64_t p = 0; p < depth; ++p) {
    for (int r = 0; r < R; ++r) {
      const float x = a[r * lda + p];
      for (int64_t j = 0; j < kCols; ++j) acc[r][j] += x * panel[p * ldb + j];
    }
  }
  for (int r = 0; r < R; ++r) {
    for (int64_t j = 0; j < s.cols; ++j) s.c[r * s.ld + j] = s.scale * acc[r][j];
  }
}

template <int R>
__attribute__((target("avx2,fma"))) void tile_avx2(int64_t depth, const float* a, int64_t lda, const float* panel,
                                                   int64_t ldb, const TileStore& s) {
  __m256 acc[R][2];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) acc[r][0] = acc[r][1] = _mm256_setzero_ps();
#pragma GCC unroll 4
  for (int64_t p = 0; p < depth; ++p) {
    const __m256 w0 = _mm256_loadu_ps(panel + p * ldb), w1 = _mm256_loadu_ps(panel + p * ldb + 8);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      const __m256 x = _mm256_broadcast_ss(a + r * lda + p);
      acc[r][0] = _mm256_fmadd_ps(x, w0, acc[r][0]);
      acc[r][1] = _mm256_fmadd_ps(x, w1, acc[r][1]);
    }
  }
  const __m256 scale = _mm256_set1_ps(s.scale);
  if (s.cols == kCols) {
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      _mm256_storeu_ps(s.c + r * s.ld, _mm256_mul_ps(scale, acc[r][0]));
      _mm256_storeu_ps(s.c + r * s.ld + 8, _mm256_mul_ps(scale, acc[r][1]));
    }
    return;
  }
  // The last panel of keys or columns that are not a multiple of the panel's.
  const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i lo = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(s.cols)), index);
  const __m256i hi = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(s.cols) - 8), index);
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
    _mm256_maskstore_ps(s.c + r * s.ld, lo, _mm256_mul_ps(scale, acc[r][0]));
    _mm256_maskstore_ps(s.c + r * s.ld + 8, hi, _mm256_mul_ps(scale, acc[r][1]));
  }
}

using TileFn = void (*)(int64_t, const float*, int64_t, const float*, int64_t, const TileStore&);

// The tiles of 1 to kRows rows, AVX2 or portable.
template <int... R> constexpr std::array<TileFn, sizeof...(R)> avx2_tiles(std::integer_sequence<int, R...>) {
  return {tile_avx2<R + 1>...};
}
template <int... R> constexpr std::array<TileFn, sizeof...(R)> portable_tiles(std::integer_sequence<int, R...>) {
  return {tile_portable<R + 1>...};
}
constexpr auto kAvx2Tiles = avx2_tiles(std::make_integer_sequence<int, kRows>());
constexpr auto kPortableTiles = portable_tiles(std::make_integer_sequence<int, kRows>());

int64_t round_up(int64_t n, int64_t to) { return (n + to - 1) / to * to; }

}  // namespace

void attention(const AttentionShape& shape, float scale, const HeadRows& q, const HeadRows& k, const HeadRows& v,
               float* out) {
  const auto [batch, heads, queries, keys, depth, columns] = shape;
  const int64_t out_row = heads * columns;
  if (batch == 0 || heads == 0 || queries == 0 || columns == 0) return;
  if (keys == 0) {  // no weights: every output is an empty sum
    std::fill_n(out, batch * queries * out_row, 0.0f);
    return;
  }
  for (int64_t pair = 0; pair < batch * heads; ++pair) {
    note_product({queries, keys, depth, false, true});
    note_product({queries, columns, keys, false, false});
  }
  const bool vector = avx2_kernels();
  if (!vector) count_portable_kernel_call();
  const TileFn* tiles = vector ? kAvx2Tiles.data() : kPortableTiles.data();
  const auto pack_key_panel = vector ? pack_key_panel_avx2 : pack_key_panel_portable;
  // The panels of every (batch entry, head), each its keys' then its values'. A decoder's few rows
  // of queries read each value panel once or twice: they read the values in place instead, when
  // those are whole panels.
  const int64_t pairs = batch * heads;
  const bool values_in_place = queries <= 2 * kRows && columns % kCols == 0;
  const int64_t key_floats = round_up(keys, kCols) * depth;
  const int64_t value_floats = values_in_place ? 0 : round_up(columns, kCols) * keys;
  const int64_t pair_floats = key_floats + value_floats;
  thread_local ScratchBuffer panel_buffer;
  float* panels = panel_buffer.floats(static_cast<size_t>(pairs * pair_floats));
  const int64_t key_blocks = (keys + kCols - 1) / kCols;
  const int64_t block_floats = kCols * heads * (depth + columns);
  parallel_for(batch * key_blocks, std::max<int64_t>(1, kElementGrain / block_floats), [&](int64_t i0, int64_t i1) {
    for (int64_t i = i0; i < i1; ++i) {
      const int64_t b = i / key_blocks, j0 = i % key_blocks * kCols, n = std::min(kCols, keys - j0);
      for (int64_t h = 0; h < heads; ++h) {
        float* pair = panels + (b * heads + h) * pair_floats;
        pack_key_panel(k.data + b * k.batch + j0 * k.row + h * k.head, k.row, n, depth, pair + j0 * depth);
        if (!values_in_place) {
          pack_value_rows(v.data + b * v.batch + j0 * v.row + h * v.head, v.row, n, columns, keys, j0, pair + key_floats);
        }
      }
    }
  });
  // Blocks of whole tiles of rows, as even as that allows, each block's scores within kScoreFloats.
  const int64_t most_rows = std::max(kRows, kScoreFloats / keys / kRows * kRows);
  const int64_t blocks = (queries + most_rows - 1) / most_rows;
  const int64_t block_rows = round_up((queries + blocks - 1) / blocks, kRows);
  const double flops = 2.0 * static_cast<double>(block_rows * keys) * static_cast<double>(depth + columns);
  parallel_for(pairs * blocks, product_grain(flops), [&](int64_t u0, int64_t u1) {
    thread_local ScratchBuffer score_buffer;
    float* scores = score_buffer.floats(static_cast<size_t>(block_rows * keys));
    for (int64_t u = u0; u < u1; ++u) {
      const int64_t pair = u / blocks, b = pair / heads, h = pair % heads;
      const int64_t r0 = (u % blocks) * block_rows;
      if (r0 >= queries) continue;
      const int64_t rows = std::min(block_rows, queries - r0);
      const float* key_panels = panels + pair * pair_floats;
      const float* value_panels = key_panels + key_floats;
      const float* qrows = q.data + b * q.batch + r0 * q.row + h * q.head;
      for (int64_t p0 = 0; p0 < keys; p0 += kCols) {
        const float* panel = key_panels + p0 * depth;
        for (int64_t t = 0; t < row_tile_count<kRows>(rows); ++t) {
          const RowTile tile = row_tile<kRows>(rows, t);
          const TileStore store{scores + tile.first * keys + p0, keys, std::min(kCols, keys - p0), scale};
          tiles[tile.count - 1](depth, qrows + tile.first * q.row, q.row, panel, kCols, store);
        }
      }
      softmax_rows(0, rows, keys, scores, scores, false);
      float* orows = out + (b * queries + r0) * out_row + h * columns;
      const float* values = v.data + b * v.batch + h * v.head;
      for (int64_t c0 = 0; c0 < columns; c0 += kCols) {
        const float* panel = values_in_place ? values + c0 : value_panels + c0 * keys;
        const int64_t ldb = values_in_place ? v.row : kCols;
        for (int64_t t = 0; t < row_tile_count<kRows>(rows); ++t) {
          const RowTile tile = row_tile<kRows>(rows, t);
          const TileStore store{orows + tile.first * out_row + c0, out_row, std::min(kCols, columns - c0), 1.0f};
          tiles[tile.count - 1](keys, scores + tile.first * keys, keys, panel, ldb, store);
        }
      }
    }
  });
}

namespace {

// Attention: inputs q [B, Tq, H, D], k [B, Tk, H, D] and v [B, Tk, H, Dv] (a batch or head count
// of 1 broadcast over the others'), "alpha" the scale of the scores; out [B, Tq, H, Dv].
Status attention_kernel(KernelContext& ctx) {
  const Tensor& q = *ctx.in[0];
  const Tensor& k = *ctx.in[1];
  const Tensor& v = *ctx.in[2];
  for (const Tensor* t : {&q, &k, &v}) {
    if (t->type() != ElementType::Float) return fail("attention needs float operands, got " + type_name(t->type()));
    if (t->rank() != 4) return fail("attention needs operands of 4 dimensions, got " + shape_text(t->shape()));
  }
  const Shape &sq = q.shape(), &sk = k.shape(), &sv = v.shape();
  // The batch and head counts broadcast as the products of the heads-first operands would.
  auto common = [](std::initializer_list<int64_t> sizes) -> int64_t {
    int64_t n = 1;
    for (int64_t s : sizes) {
      if (s != 1 && n != 1 && s != n) return -1;
      if (s != 1) n = s;
    }
    return n;
  };
  const int64_t batch = common({sq[0], sk[0], sv[0]}), heads = common({sq[2], sk[2], sv[2]});
  if (batch < 0 || heads < 0 || sq[3] != sk[3] || sk[1] != sv[1]) {
    return fail("cannot attend with queries " + shape_text(sq) + ", keys " + shape_text(sk) + " and values " +
                shape_text(sv));
  }
  auto rows = [&](const Tensor& t) {
    const Shape& s = t.shape();
    return HeadRows{t.data<float>(), s[0] == 1 ? 0 : s[1] * s[2] * s[3], s[2] * s[3], s[2] == 1 ? 0 : s[3]};
  };
  const AttentionShape shape{batch, heads, sq[1], sk[1], sq[3], sv[3]};
  auto out = make_tensor(ElementType::Float, {batch, shape.queries, heads, shape.value_depth}, false);
  if (!out) return std::unexpected(out.error());
  attention(shape, ctx.node.attr_float("alpha", 1.0f), rows(q), rows(k), rows(v), out->mutable_data<float>());
  ctx.out[0] = std::move(*out);
  return {};
}

// Made by the fusions only, from the heads' Transposes, the two MatMuls with the Softmax between
// them and the Transpose of the result back to positions.
constexpr OpEntry kAttention = {"vireth.fused", "Attention", attention_kernel, 3, true};

}  // namespace

const OpEntry& attention_op() { return kAttention; }

}  // namespace vonnx::detail

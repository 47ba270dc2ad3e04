// Matrix products. Quantised weights with up to 64 columns use integer dots against the columns
// rounded to 8 bits; other narrow products (matrix times a few vectors) use the float dot kernels
// straight on the weights. Narrow products are bound by reading the weights: each thread takes
// the rows of its own share first (next_own_chunk), so that while nobody is late it multiplies the
// same rows every time and finds them in its core's caches when they fit there. Wide products
// multiply with OpenBLAS: F32 weights in place, the threads taking blocks from a shared counter,
// each with a single-threaded sgemm; other weights a cache-sized tile of rows at a time (with a
// block of columns when the tiles are few), converted to F32 by the thread that multiplies it.
#include <cblas.h>

#include <algorithm>

#include "tensor/context_impl.h"
#include "tensor/cpu_ops.h"
#include "tensor/vec.h"

namespace vt {
namespace {

constexpr int64_t kGemmMinColumns = 8;         // fewer columns: dot products per row
constexpr int64_t kIntDotMaxColumns = 64;      // quantised weights: integer dots up to this many columns
constexpr int64_t kRowChunk = 32;             // weight rows a thread takes at a time
constexpr int64_t kColumnBlock = 8;           // quantised columns that meet a chunk's rows together
// The steps of a product, each with its own work counter: columns converted to F32, columns
// quantised to 8 bits, then weight rows (or tiles of them) multiplied.
constexpr int kConvertPhase = 0, kQuantizePhase = 1, kRowsPhase = 2;
constexpr int64_t kTileFloats = int64_t{128} << 10;  // a thread's F32 weight tile: 512 KiB, cache-sized
// ... but at least this many rows: every sgemm call packs all of its columns again, which for long
// rows (a product over 4096 values) costs more than a tile that outgrows the cache.
constexpr int64_t kMinTileRows = 256;
// A product of converted tiles is cut into at least this many jobs (weight tiles times blocks of
// columns), so that a product of few tiles still has work for every thread; the cut does not
// depend on the thread count, so neither do the results. A block has at least kMinBlockColumns.
constexpr int64_t kMinTileJobs = 8;
constexpr int64_t kMinBlockColumns = 64;

struct Plan {
  bool gemm = false;
  bool convert_b = false;  // b is not F32 with contiguous rows: converted first
  bool convert_a = false;  // gemm on a weight that is not F32 with contiguous rows
  bool y8 = false;         // narrow product with integer dots: columns quantised to 8 bits
  // Fewer columns than threads: every thread quantises them all into its own scratch, so that no
  // thread waits for a late one before taking rows.
  bool y8_per_thread = false;
  int64_t tile_rows = 0;
  int64_t block_columns = 0;  // converted tiles: the columns one job multiplies
  size_t b_bytes = 0;
  size_t a_bytes = 0;
};

Plan make_plan(const Tensor* dst, int nth) {
  const Tensor* a = dst->src[0];
  const Tensor* b = dst->src[1];
  const int64_t k = a->ne[0];
  Plan p;
  const bool int_dots = has_y8_dot(a->type) && k % 32 == 0 && b->ne[1] <= kIntDotMaxColumns;
  p.gemm = b->ne[1] >= kGemmMinColumns && a->ne[1] > 1 && !int_dots;
  p.convert_b = b->type != Type::F32 || b->nb[0] != sizeof(float) || b->nb[1] % sizeof(float) != 0;
  if (p.convert_b) p.b_bytes = align_up(static_cast<size_t>(k * nrows(b)) * sizeof(float), 64);
  p.y8 = int_dots;
  p.y8_per_thread = p.y8 && !p.convert_b && nrows(b) < nth;
  if (p.y8) p.a_bytes = static_cast<size_t>((p.y8_per_thread ? nth : 1) * nrows(b)) * y8_bytes(k);
  if (p.gemm) {
    p.convert_a = a->type != Type::F32 || !is_contiguous_rows(a) || a->nb[1] % sizeof(float) != 0;
    p.tile_rows = p.convert_a ? std::min(a->ne[1], std::max<int64_t>(kTileFloats / std::max<int64_t>(k, 1) / 16 * 16, kMinTileRows))
                              : a->ne[1];
    if (p.convert_a) p.a_bytes = align_up(static_cast<size_t>(p.tile_rows * k) * sizeof(float), 64) * nth;
    const int64_t n = b->ne[1], tiles = b->ne[2] * b->ne[3] * ((a->ne[1] + p.tile_rows - 1) / p.tile_rows);
    p.block_columns = n;
    if (p.convert_a && tiles < kMinTileJobs) {
      const int64_t parts = (kMinTileJobs + tiles - 1) / tiles;
      p.block_columns = std::min(n, std::max(kMinBlockColumns, ((n + parts - 1) / parts + 15) / 16 * 16));
    }
  }
  return p;
}

// Row i1 of a tensor of any float or quantised type, as F32.
void row_as_f32(const Tensor* t, int64_t i1, int64_t i2, int64_t i3, float* out) {
  row_elems_to_f32(t, row_ptr(t, i1, i2, i3), out, t->ne[0]);
}

}  // namespace

size_t mul_mat_work_size(const Tensor* dst, int nth) {
  const Plan p = make_plan(dst, nth);
  return p.b_bytes + p.a_bytes;
}

void forward_mul_mat(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  const Tensor* b = dst->src[1];
  const Plan plan = make_plan(dst, p.nth);
  const int64_t k = a->ne[0], m = a->ne[1], n = b->ne[1];
  const int64_t r2 = b->ne[2] / a->ne[2], r3 = b->ne[3] / a->ne[3];
  float* bconv = reinterpret_cast<float*>(p.wdata);
  float* aconv = reinterpret_cast<float*>(p.wdata + plan.b_bytes);

  if (plan.convert_b) {
    p.for_chunks(nrows(b), [&](int64_t lo, int64_t hi) {
      for (int64_t r = lo; r < hi; ++r) row_as_f32(b, r % n, (r / n) % b->ne[2], r / (n * b->ne[2]), bconv + r * k);
    }, kConvertPhase);
    if (!p.sync()) return;
  }
  auto column = [&](int64_t j, int64_t i2, int64_t i3) -> const float* {
    return plan.convert_b ? bconv + ((i3 * b->ne[2] + i2) * n + j) * k
                          : reinterpret_cast<const float*>(row_ptr(b, j, i2, i3));
  };
  const int64_t ldb = plan.convert_b ? k : static_cast<int64_t>(b->nb[1] / sizeof(float));
  const int64_t ldc = static_cast<int64_t>(dst->nb[1] / sizeof(float));

  if (plan.y8) {
    const size_t col_bytes = y8_bytes(k);
    char* y8 = p.wdata + plan.b_bytes + (plan.y8_per_thread ? p.ith * nrows(b) * col_bytes : 0);
    auto quantize = [&](int64_t lo, int64_t hi) {
      for (int64_t r = lo; r < hi; ++r) {
        quantize_y8(column(r % n, (r / n) % b->ne[2], r / (n * b->ne[2])), y8 + r * col_bytes, k);
        y8_prepare_columns(a->type, y8 + r * col_bytes, k);
      }
    };
    if (plan.y8_per_thread) {
      quantize(0, nrows(b));
    } else {
      p.for_chunks(nrows(b), quantize, kQuantizePhase);
      if (!p.sync()) return;
    }
    int64_t lo, hi;
    // A chunk's rows are walked without dividing per row: a batch's position is found once. The
    // columns are taken a block at a time (kept in the first-level cache while every row of the
    // chunk meets them; the kernel unpacks a row once for several columns), and the chunk's rows
    // stay in the second-level cache for the next block. The results are gathered by row and then
    // written out column by column.
    float results[kRowChunk * kIntDotMaxColumns];
    ComputeParams::ShareCursor cur;
    while (p.next_own_chunk(b->ne[2] * b->ne[3] * m, kRowChunk, &cur, &lo, &hi)) {
      for (int64_t job = lo; job < hi;) {
        const int64_t batch = job / m, i0 = job % m, i1 = std::min(m, i0 + (hi - job));
        const int64_t i2 = batch % b->ne[2], i3 = batch / b->ne[2];
        const char* row = row_ptr(a, i0, i2 / r2, i3 / r3);
        const char* col = y8 + batch * n * col_bytes;
        if (n == 1) {  // a matrix times a vector: the chunk's rows in one call
          dot_rows_y8(a->type, row, a->nb[1], i1 - i0, col, k, reinterpret_cast<float*>(row_ptr(dst, 0, i2, i3)) + i0);
          job += i1 - i0;
          continue;
        }
        for (int64_t j0 = 0; j0 < n; j0 += kColumnBlock) {
          const int64_t cols = std::min(kColumnBlock, n - j0);
          const char* r = row;
          for (int64_t i = i0; i < i1; ++i, r += a->nb[1])
            dot_row_y8_columns(a->type, r, col + j0 * col_bytes, col_bytes, cols, k, results + (i - i0) * n + j0);
        }
        for (int64_t j = 0; j < n; ++j) {
          float* out = reinterpret_cast<float*>(row_ptr(dst, j, i2, i3));
          for (int64_t i = i0; i < i1; ++i) out[i] = results[(i - i0) * n + j];
        }
        job += i1 - i0;
      }
    }
    return;
  }
  if (!plan.gemm) {
    const int64_t batches = b->ne[2] * b->ne[3];
    const bool rows_ok = is_contiguous_rows(a);
    std::vector<float> tmp(rows_ok ? 0 : static_cast<size_t>(k));
    int64_t lo, hi;
    ComputeParams::ShareCursor cur;
    while (p.next_own_chunk(batches * m, kRowChunk, &cur, &lo, &hi)) {
      for (int64_t job = lo; job < hi;) {
        // A chunk's rows are walked without dividing per row, as in the integer dots above.
        const int64_t batch = job / m, i0 = job % m, i1 = std::min(m, i0 + (hi - job));
        const int64_t i2 = batch % b->ne[2], i3 = batch / b->ne[2];
        if (rows_ok) {
          for (int64_t j = 0; j < n; ++j)
            dot_rows(a->type, row_ptr(a, i0, i2 / r2, i3 / r3), a->nb[1], i1 - i0, column(j, i2, i3), k,
                     reinterpret_cast<float*>(row_ptr(dst, j, i2, i3)) + i0);
        } else {
          for (int64_t i = i0; i < i1; ++i) {
            row_as_f32(a, i, i2 / r2, i3 / r3, tmp.data());
            for (int64_t j = 0; j < n; ++j)
              reinterpret_cast<float*>(row_ptr(dst, j, i2, i3))[i] = dot_row(Type::F32, tmp.data(), column(j, i2, i3), k);
          }
        }
        job += i1 - i0;
      }
    }
    return;
  }

  auto sgemm = [&](int64_t cols, int64_t wrows, const float* bp, const float* ap, int64_t lda, float* cp) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(cols), static_cast<int>(wrows),
                static_cast<int>(k), 1.0f, bp, static_cast<int>(ldb), ap, static_cast<int>(lda), 0.0f, cp,
                static_cast<int>(ldc));
  };
  if (plan.convert_a) {
    // Each thread takes a tile of weight rows with one block of columns from the shared counter,
    // converts the tile into its own scratch unless it is there already, and multiplies it with
    // the block: no thread waits for another. When another user of OpenBLAS gave it more
    // threads, the first thread to come does every job and OpenBLAS's own threads share each call.
    if (!p.blas_single && p.nth > 1 && p.counter[kRowsPhase].fetch_add(1, std::memory_order_relaxed) != 0) return;
    float* tile = aconv + p.ith * (plan.a_bytes / p.nth / sizeof(float));
    const int64_t row_tiles = (m + plan.tile_rows - 1) / plan.tile_rows;
    const int64_t col_blocks = (n + plan.block_columns - 1) / plan.block_columns;
    const int64_t jobs = b->ne[2] * b->ne[3] * row_tiles * col_blocks;
    int64_t loaded = -1;  // the tile in this thread's scratch: its blocks of columns reuse it
    auto tile_job = [&](int64_t job) {
      const int64_t tile_index = job / col_blocks, batch = tile_index / row_tiles, i2 = batch % b->ne[2],
                    i3 = batch / b->ne[2];
      const int64_t m0 = (tile_index % row_tiles) * plan.tile_rows, rows = std::min(plan.tile_rows, m - m0);
      const int64_t c0 = (job % col_blocks) * plan.block_columns, cols = std::min(plan.block_columns, n - c0);
      if (tile_index != loaded) {
        for (int64_t r = 0; r < rows; ++r) row_as_f32(a, m0 + r, i2 / r2, i3 / r3, tile + r * k);
        loaded = tile_index;
      }
      sgemm(cols, rows, column(c0, i2, i3), tile, k, reinterpret_cast<float*>(row_ptr(dst, c0, i2, i3)) + m0);
    };
    int64_t lo, hi;
    if (!p.blas_single) {
      for (int64_t job = 0; job < jobs; ++job) tile_job(job);
      return;
    }
    while (p.next_chunk(jobs, 1, &lo, &hi, kRowsPhase)) tile_job(lo);
    return;
  }
  // F32 weights in place. The blocks of columns (or of weight rows, when those are more) of every
  // batch are taken from the counter, so a thread that is early takes the block of a late one, each multiplied with a single-threaded sgemm: the job's
  // threads are the only ones computing, and an early thread takes the block of a late one. When
  // another user of OpenBLAS gave it more threads, the first thread makes one call per batch and
  // OpenBLAS's own threads share it.
  if (!p.blas_single && p.nth > 1 && p.counter[kRowsPhase].fetch_add(1, std::memory_order_relaxed) != 0) return;
  const bool by_columns = n >= m;
  const int64_t extent = by_columns ? n : m;
  const int64_t workers = p.blas_single ? p.nth : 1;
  // One block per thread, as large as it can be: every sgemm call packs the whole of its other
  // operand again.
  const int64_t block = workers == 1 ? extent : std::max<int64_t>((extent + workers - 1) / workers + 15, 16) / 16 * 16;
  const int64_t blocks = (extent + block - 1) / block, lda = static_cast<int64_t>(a->nb[1] / sizeof(float));
  auto block_job = [&](int64_t job) {
    const int64_t batch = job / blocks, i2 = batch % b->ne[2], i3 = batch / b->ne[2];
    const int64_t lo = (job % blocks) * block, hi = std::min(extent, lo + block);
    const float* weights = reinterpret_cast<const float*>(row_ptr(a, 0, i2 / r2, i3 / r3));
    float* c = reinterpret_cast<float*>(row_ptr(dst, 0, i2, i3));
    if (by_columns)
      sgemm(hi - lo, m, column(lo, i2, i3), weights, lda, c + lo * ldc);
    else
      sgemm(n, hi - lo, column(0, i2, i3), weights + lo * lda, lda, c + lo);
  };
  const int64_t jobs = b->ne[2] * b->ne[3] * blocks;
  if (workers == 1) {
    for (int64_t job = 0; job < jobs; ++job) block_job(job);
    return;
  }
  int64_t lo, hi;
  while (p.next_chunk(jobs, 1, &lo, &hi, kRowsPhase)) block_job(lo);
}

}  // namespace vt

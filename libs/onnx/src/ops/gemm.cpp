// OpenBLAS-backed matrix product used by every kernel that multiplies matrices. OpenBLAS runs
// single-threaded; a product with enough work is split into blocks of rows or columns of C over
// the session's threads, each block one OpenBLAS call.
#include "gemm.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include <cblas.h>

#include "../parallel.h"
#include "matvec.h"
#include "tensor/blas_threads.h"

namespace vonnx::detail {
namespace {

// Products with at most this many columns run as matrix-vector products.
constexpr int64_t kFewColumns = 1;
// Products this tall and wide go to the packed product where it runs (fewer rows or columns
// would leave most of its register tile empty).
constexpr int64_t kPackedRows = 8;
constexpr int64_t kPackedColumns = 16;
// The least work worth a thread of its own: a few tens of microseconds of sgemm, and of a
// matrix-vector product, which reads its matrix from memory (256 KiB).
constexpr double kFlopsPerThread = 2.0 * (1 << 20);
constexpr double kVectorFlopsPerThread = 2.0 * (1 << 16);

int64_t grain(double flops_per_item, double flops_per_thread) {
  return std::max<int64_t>(1, static_cast<int64_t>(flops_per_thread / std::max(flops_per_item, 1.0)));
}

// One block on the calling thread.
void product_block(bool trans_a, bool trans_b, int64_t m, int64_t n, int64_t k, float alpha, const float* a,
                   int64_t lda, const float* b, int64_t ldb, float beta, float* c, int64_t ldc) {
  if (n <= kFewColumns && !trans_a) {  // a few matrix-vector products avoid packing the matrix
    for (int64_t j = 0; j < n; ++j) {
      cblas_sgemv(CblasRowMajor, CblasNoTrans, static_cast<blasint>(m), static_cast<blasint>(k), alpha, a,
                  static_cast<blasint>(lda), trans_b ? b + j * ldb : b + j, trans_b ? 1 : static_cast<blasint>(ldb), beta,
                  c + j, static_cast<blasint>(ldc));
    }
    return;
  }
  if (m == 1 && !trans_a) {  // a row vector times a matrix: one matrix-vector product
    cblas_sgemv(CblasRowMajor, trans_b ? CblasNoTrans : CblasTrans, trans_b ? static_cast<blasint>(n) : static_cast<blasint>(k),
                trans_b ? static_cast<blasint>(k) : static_cast<blasint>(n), alpha, b, static_cast<blasint>(ldb), a, 1, beta, c, 1);
    return;
  }
  if (takes_packed_product(m, n)) {
    packed_sgemm(trans_a, trans_b, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    return;
  }
  cblas_sgemm(CblasRowMajor, trans_a ? CblasTrans : CblasNoTrans, trans_b ? CblasTrans : CblasNoTrans,
              static_cast<blasint>(m), static_cast<blasint>(n), static_cast<blasint>(k), alpha, a, static_cast<blasint>(lda), b,
              static_cast<blasint>(ldb), beta, c, static_cast<blasint>(ldc));
}

std::atomic<std::vector<ProductShape>*> g_recorded{nullptr};
std::mutex g_record_mutex;

// The floats of a cache line: the most a packed constant's start moves into its storage.
constexpr int64_t kLineFloats = 16;

template <class T> T* line_start(T* p) {
  constexpr uintptr_t line = sizeof(float) * kLineFloats;
  return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + line - 1) & ~(line - 1));
}

}  // namespace

Tensor packed_constant(int64_t floats) { return Tensor::uninitialized(ElementType::Float, {floats + kLineFloats}); }
float* packed_start(Tensor& packed) { return line_start(packed.mutable_data<float>()); }
const float* packed_start(const Tensor& packed) { return line_start(packed.data<float>()); }

int64_t packed_floats(const Tensor& packed) { return packed.size() - kLineFloats; }

int64_t product_grain(double flops_per_item) { return grain(flops_per_item, kFlopsPerThread); }

bool takes_packed_product(int64_t m, int64_t n) { return m >= kPackedRows && n >= kPackedColumns && packed_sgemm_available(); }

void sgemm_panels(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* panels,
                  const float* col_bias, float* c, int64_t ldc) {
  if (m == 0 || n == 0) return;
  note_product({m, n, k, false, false});
  const int64_t panel_count = (n + kPackedTileColumns - 1) / kPackedTileColumns;
  if (panel_count < intra_op_threads()) {  // too few panels to share out: rows in whole tiles
    const int64_t units = (m + kPackedTileRows - 1) / kPackedTileRows;
    parallel_for(units, grain(2.0 * static_cast<double>(kPackedTileRows * n) * static_cast<double>(k), kFlopsPerThread),
                 [&](int64_t u0, int64_t u1) {
                   const int64_t r0 = u0 * kPackedTileRows, r1 = std::min(u1 * kPackedTileRows, m);
                   packed_sgemm_panels(r1 - r0, n, k, a + r0 * lda, lda, panels, col_bias, c + r0 * ldc, ldc);
                 });
    return;
  }
  parallel_for(panel_count, grain(2.0 * static_cast<double>(m * kPackedTileColumns) * static_cast<double>(k), kFlopsPerThread),
               [&](int64_t p0, int64_t p1) {
                 const int64_t c0 = p0 * kPackedTileColumns, c1 = std::min(p1 * kPackedTileColumns, n);
                 packed_sgemm_panels(m, c1 - c0, k, a, lda, panels + c0 * k, col_bias ? col_bias + c0 : nullptr, c + c0, ldc);
               });
}

void record_products(std::vector<ProductShape>* into) { g_recorded.store(into, std::memory_order_release); }

void note_product(const ProductShape& shape) {
  if (g_recorded.load(std::memory_order_relaxed) == nullptr) return;
  const std::lock_guard lock(g_record_mutex);
  if (auto* into = g_recorded.load(std::memory_order_acquire)) into->push_back(shape);
}

void sgemm(bool trans_a, bool trans_b, int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
           const float* b, int64_t ldb, float beta, float* c, int64_t ldc) {
  if (m == 0 || n == 0) return;
  note_product({m, n, k, trans_a, trans_b});
  if (k == 0) {
    for (int64_t i = 0; i < m; ++i) {
      for (int64_t j = 0; j < n; ++j) c[i * ldc + j] = beta == 0.0f ? 0.0f : beta * c[i * ldc + j];
    }
    return;
  }
  // A few columns (a convolution's short output, from weights read once): every row of A meets
  // them all in one pass, without the copy of A that the library's product packs.
  if (!trans_a && n <= kMostColumns && avx2_kernels()) {
    std::vector<float> columns;
    if (!trans_b) {
      columns.resize(static_cast<size_t>(n * k));
      for (int64_t p = 0; p < k; ++p) {
        for (int64_t j = 0; j < n; ++j) columns[static_cast<size_t>(j * k + p)] = b[p * ldb + j];
      }
    }
    matmul_few_columns(m, n, k, alpha, a, lda, trans_b ? b : columns.data(), trans_b ? ldb : k, beta, c, ldc);
    return;
  }
  // When another part of the process gave OpenBLAS threads of its own, its threads share the
  // one call instead.
  if (intra_op_threads() <= 1 || !vt::blas_single_threaded()) {
    product_block(trans_a, trans_b, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    return;
  }
  const double per_thread = std::min(m, n) <= kFewColumns ? kVectorFlopsPerThread : kFlopsPerThread;
  // The packed product's blocks are whole tiles: columns by its panels of B (which each thread
  // then packs alone) while there are enough of them, else rows.
  const bool packed = takes_packed_product(m, n);
  const bool by_rows = packed ? n < kPackedTileColumns * intra_op_threads() : m >= n;
  if (by_rows) {  // blocks of rows of C: rows of op(A)
    const int64_t unit = packed ? kPackedTileRows : 1, units = (m + unit - 1) / unit;
    parallel_for(units, grain(2.0 * static_cast<double>(unit * n) * static_cast<double>(k), per_thread), [&](int64_t u0, int64_t u1) {
      const int64_t r0 = u0 * unit, r1 = std::min(u1 * unit, m);
      product_block(trans_a, trans_b, r1 - r0, n, k, alpha, trans_a ? a + r0 : a + r0 * lda, lda, b, ldb, beta,
                    c + r0 * ldc, ldc);
    });
  } else {  // blocks of columns of C: columns of op(B)
    const int64_t unit = packed ? kPackedTileColumns : 1, units = (n + unit - 1) / unit;
    parallel_for(units, grain(2.0 * static_cast<double>(m * unit) * static_cast<double>(k), per_thread), [&](int64_t u0, int64_t u1) {
      const int64_t c0 = u0 * unit, c1 = std::min(u1 * unit, n);
      product_block(trans_a, trans_b, m, c1 - c0, k, alpha, a, lda, trans_b ? b + c0 * ldb : b + c0, ldb, beta, c + c0,
                    ldc);
    });
  }
}

}  // namespace vonnx::detail

// OpenBLAS-backed matrix product used by every kernel that multiplies matrices.
#include "gemm.h"

#include <algorithm>

#include <cblas.h>

namespace vonnx::detail {

// Products with at most this many columns run as matrix-vector products.
constexpr int64_t kFewColumns = 1;

void sgemm(bool trans_a, bool trans_b, int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
           const float* b, int64_t ldb, float beta, float* c, int64_t ldc) {
  if (m == 0 || n == 0) return;
  if (k == 0) {
    for (int64_t i = 0; i < m; ++i) {
      for (int64_t j = 0; j < n; ++j) c[i * ldc + j] = beta == 0.0f ? 0.0f : beta * c[i * ldc + j];
    }
    return;
  }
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
  cblas_sgemm(CblasRowMajor, trans_a ? CblasTrans : CblasNoTrans, trans_b ? CblasTrans : CblasNoTrans,
              static_cast<blasint>(m), static_cast<blasint>(n), static_cast<blasint>(k), alpha, a, static_cast<blasint>(lda), b,
              static_cast<blasint>(ldb), beta, c, static_cast<blasint>(ldc));
}

void dgemm(int64_t m, int64_t n, int64_t k, const double* a, const double* b, double* c) {
  if (m == 0 || n == 0) return;
  if (k == 0) {
    std::fill_n(c, m * n, 0.0);
    return;
  }
  cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<blasint>(m), static_cast<blasint>(n),
              static_cast<blasint>(k), 1.0, a, static_cast<blasint>(k), b, static_cast<blasint>(n), 0.0, c, static_cast<blasint>(n));
}

}  // namespace vonnx::detail

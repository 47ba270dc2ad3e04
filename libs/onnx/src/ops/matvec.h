// Matrix-vector products for products of one row (a decoder's step, batch 1): each matrix is
// streamed from memory once, in 512- or 256-bit vectors chosen at run time, with a portable form
// for other processors (and for the tests to compare against).
#pragma once

#include <cstdint>
#include <span>

namespace vonnx::detail {

// One matrix of a sum of matrix-vector products: row i of `a` (rows of k floats, lda apart) meets
// the vector x (k floats).
struct MatvecTerm {
  const float* a;
  int64_t lda;
  int64_t k;
  const float* x;
};

// y[i] = the sum over terms of dot(row i of term.a, term.x), + bias[i] when bias is given, for
// i < rows (bias may be y itself); split over the kernel's threads by blocks of rows when the
// matrices are large enough.
void matvec(int64_t rows, std::span<const MatvecTerm> terms, const float* bias, float* y);

// Columns [0, k) of rows lda floats apart.
struct MatrixColumns {
  const float* a;
  int64_t lda;
  int64_t k;
};

// A matrix packed for matvec_packed: blocks of kPackedRowBlock rows, each block its depth in runs of
// 16 columns, the run's rows one after another (16 floats each), so that a product streams the
// matrix in one pass from start to end. Rows past the last and columns past the depth are zero.
constexpr int64_t kPackedRowBlock = 16;
int64_t packed_rows_size(int64_t rows, int64_t depth);

// Packs `rows` rows whose columns are those of each part in turn (row i: part 0's row i, then part
// 1's, ...); the depth is the sum of the parts' k.
void pack_rows(int64_t rows, std::span<const MatrixColumns> parts, float* packed);

// Columns [col, col + k) of a packed matrix of the given depth as rows of k floats.
void unpack_rows(int64_t rows, int64_t depth, const float* packed, int64_t col, int64_t k, float* out);

// y[i] = dot(row i of the packed matrix, x) (+ bias[i] when given; bias may be y), x holding
// `depth` floats; split over the kernel's threads by blocks of rows like matvec.
void matvec_packed(int64_t rows, int64_t depth, const float* packed, const float* x, const float* bias, float* y);

// C = alpha * A * B + beta * C (C not read when beta is 0) for an m x k matrix A (rows lda apart)
// and a B of n <= kMostColumns columns, given as n rows of k floats
// (bt, rows ldbt apart: B transposed): every row of A meets all the columns in one pass, split over
// the threads by blocks of rows like matvec, in 512- or 256-bit vectors (avx2_kernels() tells
// whether either runs); otherwise the loops are portable ones.
constexpr int64_t kMostColumns = 4;
void matmul_few_columns(int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda, const float* bt,
                        int64_t ldbt, float beta, float* c, int64_t ldc);

// y[j] = sum over p < k of x[p] * b[p * ldb + j], + bias[j] when bias is given, for j < n: a row
// vector times a row-major matrix (bias may be y itself), split over the threads by blocks of
// columns.
void vecmat(int64_t n, int64_t k, const float* x, const float* b, int64_t ldb, const float* bias, float* y);

// The same with b given as the packed product's panels (pack_panels of a k x n matrix).
void vecmat_panels(int64_t n, int64_t k, const float* x, const float* panels, const float* bias, float* y);

// The kernels in use: the widest the processor has, or at most 256-bit vectors, or the portable
// loops (the tests compare them); returns the previous setting. The cap holds for every kernel
// family of the executor, not only these products: a kernel that has only a 512-bit form (the
// packed product, the logarithm, wide depthwise filter rows, block transposes) gives way to its
// general form under Avx2. Set it before sessions are made: fusion packs weights for the packed
// product only where that product runs.
enum class MatvecKernels { Widest, Avx2, Portable };
MatvecKernels set_matvec_kernels(MatvecKernels kernels);
// Whether 512-bit kernels may run: the processor has them and the setting does not cap them.
bool avx512_kernels();
// Whether 256-bit kernels (AVX2 and FMA) may run: the processor has them and the setting is not
// Portable.
bool avx2_kernels();

// Calls that took the portable loops of a kernel family that has a vector form (products, the
// logarithm, depthwise filter rows, block transposes) since the process started: a run capped at
// Avx2 on a processor with AVX2 should add none (the tests check it). Relaxed counts.
int64_t portable_kernel_calls();
void count_portable_kernel_call();

}  // namespace vonnx::detail

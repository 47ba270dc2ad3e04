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

// y[j] = sum over p < k of x[p] * b[p * ldb + j], + bias[j] when bias is given, for j < n: a row
// vector times a row-major matrix (bias may be y itself), split over the threads by blocks of
// columns.
void vecmat(int64_t n, int64_t k, const float* x, const float* b, int64_t ldb, const float* bias, float* y);

// The same with b given as the packed product's panels (pack_panels of a k x n matrix).
void vecmat_panels(int64_t n, int64_t k, const float* x, const float* panels, const float* bias, float* y);

// The kernels in use: the widest the processor has, or at most 256-bit vectors, or the portable
// loops (the tests compare them); returns the previous setting.
enum class MatvecKernels { Widest, Avx2, Portable };
MatvecKernels set_matvec_kernels(MatvecKernels kernels);

}  // namespace vonnx::detail

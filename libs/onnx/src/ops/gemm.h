// Matrix products on OpenBLAS (single-threaded, split over the session's threads), shared by
// MatMul, Gemm, the convolutions and LSTM.
#pragma once

#include <cstdint>
#include <vector>

#include "vonnx/tensor.h"

namespace vonnx::detail {

struct ConvGeometry;
enum class Activation : int64_t;

// C = alpha * op(A) * op(B) + beta * C, row-major; op transposes when the flag is set.
// A is M×K after op, B is K×N after op, C is M×N with leading dimension ldc. Split over the
// kernel's threads (intra_op_threads()) when the product has enough work.
void sgemm(bool trans_a, bool trans_b, int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
           const float* b, int64_t ldb, float beta, float* c, int64_t ldc);

// The packed product of processors with 512-bit vectors (packed_sgemm_available()), on the calling
// thread; sgemm takes it for products of enough rows and columns.
bool packed_sgemm_available();
// Its register tile: the blocks worth splitting a product into are whole tiles.
constexpr int64_t kPackedTileRows = 12;
constexpr int64_t kPackedTileColumns = 32;
void packed_sgemm(bool trans_a, bool trans_b, int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
                  const float* b, int64_t ldb, float beta, float* c, int64_t ldc);

// Weights packed at load: `floats` floats from packed_start of the tensor, the first cache line of
// its storage (a vector load across two lines reads both); packed_floats gives the count back.
Tensor packed_constant(int64_t floats);
float* packed_start(Tensor& packed);
const float* packed_start(const Tensor& packed);
int64_t packed_floats(const Tensor& packed);

// A constant B (k x n, row-major) packed once for the packed product: panels of
// kPackedTileColumns columns (zero past n), packed_panels_size(k, n) floats.
int64_t packed_panels_size(int64_t k, int64_t n);
void pack_panels(const float* b, int64_t k, int64_t n, float* panels);
// C (m x n, ldc) = A (m x k, lda) * B + col_bias (n values, or null) with B as packed panels,
// split over the kernel's threads, for products that takes_packed_product(m, n).
void sgemm_panels(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* panels,
                  const float* col_bias, float* c, int64_t ldc);
// The same on the calling thread for columns whose first is a multiple of kPackedTileColumns
// (panels and col_bias then start at that column).
void packed_sgemm_panels(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* panels,
                         const float* col_bias, float* c, int64_t ldc);
// Whether sgemm of an m x n product would take the packed product.
bool takes_packed_product(int64_t m, int64_t n);

// Where a 1-D convolution's result (m, j) (filter m, output position j) is written transposed:
// out[j * row + m] = result + addend[j * addend_row + m * addend_column] (a stride 0 repeats the
// addend along that axis).
struct TransposedSum {
  float* out;
  int64_t row;
  const float* addend;
  int64_t addend_row, addend_column;
};

// Output columns [first, last) of one group of a 1-D convolution on the packed product, the
// columns unfolded from the image (the group's channels) as they are packed: out (filters rows of
// g.out[2]) = act(weights (filters x channels * taps) * columns + bias (one per filter, or null)),
// or, with `sum`, that result written transposed and added to as it says (out unused). The
// activation is applied to each panel of columns while it is in cache; with a sum or the erf
// GELU the panel is computed into a small buffer of the thread first and written out from there.
void packed_conv1d(const ConvGeometry& g, const float* image, const float* weights, int64_t filters, const float* bias,
                   Activation act, int64_t first, int64_t last, float* out, const TransposedSum* sum = nullptr);

// The shape of one float product C (m x n) = op(A) (m x k) * op(B) (k x n).
struct ProductShape {
  int64_t m = 0, n = 0, k = 0;
  bool trans_a = false, trans_b = false;
  auto operator<=>(const ProductShape&) const = default;
};
// While `into` is set, each float product the kernels compute (sgemm, the panel and convolution
// forms of the packed product, the matrix-vector products) appends its shape there, one entry a
// call (under a lock: the kernels' threads may add too); null stops it. For benchmarks that time
// the same products on OpenBLAS. `into` must stay live until recording is stopped.
void record_products(std::vector<ProductShape>* into);
// Adds one product when recording (a relaxed check otherwise).
void note_product(const ProductShape& shape);

// How many items of `flops_per_item` each make one thread's share worth splitting off: the grain
// of a parallel_for over products.
int64_t product_grain(double flops_per_item);

}  // namespace vonnx::detail

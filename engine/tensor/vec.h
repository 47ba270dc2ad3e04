// Vector kernels of the CPU back end, chosen once at run time: AVX2/FMA/F16C when the CPU has
// them, portable loops otherwise; the elementwise functions take AVX-512 forms where it is present.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tensor/types.h"

namespace vt {

// True when the AVX2 kernels are in use.
bool cpu_has_avx2();
// True when the AVX-512 elementwise functions are in use.
bool cpu_has_avx512();
// True when the AVX-512BW/VL integer dots of Q5_0 and Q5_1 are in use.
bool cpu_has_avx512_bytes();
// True when the AVX-512 VNNI dots of Q4_K and Q6_K are in use.
bool cpu_has_avx512_vnni();
// Forces the portable kernels (tests compare both); returns the previous setting.
bool set_portable_kernels(bool portable);

// Dot product of a row of `type` (k elements, contiguous) with the F32 vector y.
float dot_row(Type type, const void* row, const float* y, int64_t k);
// Converts n contiguous elements of `type` to F32.
void row_to_f32(Type type, const void* src, float* dst, int64_t n);
// Converts n contiguous floats to F16 (round to nearest even).
void f32_to_f16_row(const float* src, uint16_t* dst, int64_t n);
// C[m x n] = (or +=) A[m x k] * B[k x n]; element (r, l) of A is a[r * a_rs + l * a_cs] (a_cs = 1
// for a row-major A, a_rs = 1 for a transposed one); B and C row-major with leading dimensions.
void tile_gemm(int64_t m, int64_t n, int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const float* b,
               int64_t ldb, float* c, int64_t ldc, bool accumulate);
// Attention over F16 keys and values where they are: the dot product of k F16 values with the
// F32 vector y, and the tile product tile_gemm makes (accumulate false) with B of F16 rows `ldb`
// halves apart. Each gives exactly what dot_row(F32, ...) and tile_gemm give on the values
// converted to F32 first.
float dot_f16_f32(const uint16_t* x, const float* y, int64_t k);
void tile_gemm_f16b(int64_t m, int64_t n, int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const uint16_t* b,
                    int64_t ldb, float* c, int64_t ldc);
// x[i] = exp(x[i] - max) for i < n; returns the sum of the new values. Arguments far below
// max (masked entries) give exactly 0.
float exp_shifted_sum(float* x, int64_t n, float max);
// One block of rows of an online softmax whose queries are the columns of s (rows x cols, leading
// dimension ld). Per column c: mx[c] takes in the column's maximum; s[., c] becomes
// exp(s - mx[c]) (exactly 0 far below the maximum, and everywhere while the column has seen only
// -inf); corr[c] = exp(previous mx[c] - mx[c]) (0 while the previous maximum was -inf, exactly 1
// when it did not change); sum[c] becomes sum[c] * corr[c] plus the column's new sum.
void softmax_columns(float* s, int64_t rows, int64_t cols, int64_t ld, float* mx, float* sum, float* corr);

// Elementwise functions over n contiguous floats (x and y may be the same array). The AVX2 and AVX-512 forms
// stay within a few ulps of the portable ones, which use the standard library's functions, over
// the whole float range (infinities, NaN and results below the normal range included). GeluTanh
// is the tanh approximation 0.5 x (1 + tanh(sqrt(2 / pi) (x + 0.044715 x^3))).
enum class VecFn { Silu, Sigmoid, GeluErf, GeluTanh, Exp, Tanh, Erf };
void map_f32(VecFn fn, const float* x, float* y, int64_t n);

// Activations quantised to 8 bits in blocks of 32 for the integer dot products of quantised
// weights (every quantised compute type): y[i] = d[i / 32] * qs[i]; sum[b] is the sum of block b's qs and
// sum16[h] that of the 16 qs of half-block h (the scale groups of Q6_K). One column is stored as k
// bytes of qs, then the k/32 scales, the k/32 sums and the k/16 half-block sums.
struct Y8 {
  const int8_t* qs;
  const float* d;
  const int32_t* sum;
  const int16_t* sum16;
};
// Bytes of a column's qs, scales and sums (y8_bytes rounds them up).
size_t y8_used_bytes(int64_t k);
// Bytes one quantised column of k values takes (a multiple of 64).
size_t y8_bytes(int64_t k);
Y8 y8_view(const void* column, int64_t k);
// The same parts of a column being written by quantize_y8.
struct Y8Out {
  int8_t* qs;
  float* d;
  int32_t* sum;
  int16_t* sum16;
};
Y8Out y8_out(void* column, int64_t k);
// True when `type` has an integer dot kernel against Y8 activations.
bool has_y8_dot(Type type);
// Quantises k (a multiple of 32) floats into the y8_bytes(k) bytes at `out`.
void quantize_y8(const float* y, void* out, int64_t k);
// Dot product of a weight row of `type` with quantised activations.
float dot_row_y8(Type type, const void* row, const Y8& y, int64_t k);
// Reorders the values of a quantised column for dot_row_y8_columns with weights of `type`, where its
// kernel takes them in the order its unpacked weights come in (nothing to do for the others).
void y8_prepare_columns(Type type, void* column, int64_t k);
// Dots of one weight row of `type` with n quantised columns stored `column_bytes` apart, each
// prepared by y8_prepare_columns: out[j] is what dot_row_y8 gives for column j before that (the row
// is unpacked once for several columns where a kernel can).
void dot_row_y8_columns(Type type, const void* row, const void* columns, size_t column_bytes, int64_t n, int64_t k,
                        float* out);

// Dots of `nrows` contiguous rows of `type`, `row_bytes` apart, with the F32 vector y: out[r] is
// dot_row of row r.
void dot_rows(Type type, const void* rows, size_t row_bytes, int64_t nrows, const float* y, int64_t k, float* out);
// Dots of `nrows` weight rows of `type`, `row_bytes` apart, with one quantised column prepared by
// y8_prepare_columns: out[r] is what dot_row_y8_columns gives for row r alone (a matrix times one
// vector without finding the kernel and the column's parts again for every row).
void dot_rows_y8(Type type, const void* rows, size_t row_bytes, int64_t nrows, const void* column, int64_t k,
                 float* out);

// The kernels, by implementation (vec.cpp: portable; vec_avx2.cpp: AVX2; vec_avx512.cpp: AVX-512).
namespace portable {
float dot_f16_f32(const uint16_t* x, const float* y, int64_t k);
void tile_gemm_f16b(int64_t m, int64_t n, int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const uint16_t* b,
                    int64_t ldb, float* c, int64_t ldc);
float dot_row(Type type, const void* row, const float* y, int64_t k);
void row_to_f32(Type type, const void* src, float* dst, int64_t n);
void f32_to_f16_row(const float* src, uint16_t* dst, int64_t n);
void tile_gemm(int64_t m, int64_t n, int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const float* b,
               int64_t ldb, float* c, int64_t ldc, bool accumulate);
float exp_shifted_sum(float* x, int64_t n, float max);
void softmax_columns(float* s, int64_t rows, int64_t cols, int64_t ld, float* mx, float* sum, float* corr);
void quantize_y8(const float* y, void* out, int64_t k);
float dot_row_y8(Type type, const void* row, const Y8& y, int64_t k);
void y8_prepare_columns(Type type, void* column, int64_t k);
void dot_row_y8_columns(Type type, const void* row, const void* columns, size_t column_bytes, int64_t n, int64_t k,
                        float* out);
void map_f32(VecFn fn, const float* x, float* y, int64_t n);
}  // namespace portable
namespace avx2 {
float dot_f16_f32(const uint16_t* x, const float* y, int64_t k);
void tile_gemm_f16b(int64_t m, int64_t n, int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const uint16_t* b,
                    int64_t ldb, float* c, int64_t ldc);
float dot_row(Type type, const void* row, const float* y, int64_t k);
void row_to_f32(Type type, const void* src, float* dst, int64_t n);
void f32_to_f16_row(const float* src, uint16_t* dst, int64_t n);
void tile_gemm(int64_t m, int64_t n, int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const float* b,
               int64_t ldb, float* c, int64_t ldc, bool accumulate);
float exp_shifted_sum(float* x, int64_t n, float max);
void softmax_columns(float* s, int64_t rows, int64_t cols, int64_t ld, float* mx, float* sum, float* corr);
void quantize_y8(const float* y, void* out, int64_t k);
float dot_row_y8(Type type, const void* row, const Y8& y, int64_t k);
void y8_prepare_columns(Type type, void* column, int64_t k);
void dot_row_y8_columns(Type type, const void* row, const void* columns, size_t column_bytes, int64_t n, int64_t k,
                        float* out);
// The integer dots of vec_avx2_y8.cpp: Q4_1, Q5_0, Q5_1, Q5_K and Q6_K.
float dot_row_y8_levels(Type type, const void* row, const Y8& y, int64_t k);
void map_f32(VecFn fn, const float* x, float* y, int64_t n);
}  // namespace avx2
namespace avx512 {
void map_f32(VecFn fn, const float* x, float* y, int64_t n);
// The Q5_0 and Q5_1 integer dots with AVX-512BW/VL (vec_avx512_y8.cpp); `type` is one of the two.
float dot_row_y8_fifth(Type type, const void* row, const Y8& y, int64_t k);
// The Q8_0, Q4_1, Q5_0, Q5_1, Q5_K and Q6_K dots, and those of several columns (Q4_K too), with AVX-512
// VNNI (vec_avx512_y8.cpp): exactly the results of the AVX2 kernels.
float dot_row_y8_vnni(Type type, const void* row, const Y8& y, int64_t k);
// The BF16 float dot with AVX-512F/DQ (vec_avx512_y8.cpp): exactly the result of the AVX2 one.
float dot_row_bf16(const uint16_t* x, const float* y, int64_t k);
void dot_row_y8_columns_vnni(Type type, const void* row, const void* columns, size_t column_bytes, int64_t n, int64_t k,
                             float* out);
}  // namespace avx512

}  // namespace vt

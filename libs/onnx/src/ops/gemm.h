// Single-precision matrix products on OpenBLAS, shared by MatMul, Gemm, Conv and LSTM.
#pragma once

#include <cstdint>

namespace vonnx::detail {

// C = alpha * op(A) * op(B) + beta * C, row-major; op transposes when the flag is set.
// A is M×K after op, B is K×N after op, C is M×N with leading dimension ldc.
void sgemm(bool trans_a, bool trans_b, int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
           const float* b, int64_t ldb, float beta, float* c, int64_t ldc);

}  // namespace vonnx::detail

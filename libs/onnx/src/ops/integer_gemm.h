// The exact integer product of the 8-bit operators (MatMulInteger, ConvInteger, the 8-bit LSTM):
// both operands with their zero points taken off, as 16-bit values, multiplied and summed in 32
// bits (pairs of products at a time in 256-bit vectors where the processor has AVX2, portable
// loops otherwise), split over the session's threads by blocks of columns and, when those are
// too few to go round, blocks of rows.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vonnx::detail {

// Row p of the right operand B (k x n), columns [first, last), written to out[0 .. last - first).
// Called from the kernel's threads at once: it must only read shared data.
using IntegerRows = std::function<void(int64_t p, int64_t first, int64_t last, int16_t* out)>;

// The row stride of a left operand of depth k for integer_gemm: k rounded up to even, the
// column past k (if any) zero.
constexpr int64_t integer_row_stride(int64_t k) { return (k + 1) / 2 * 2; }

// C (m x n int32, rows ldc apart) = A (m x k int16, rows integer_row_stride(k) apart) * B, the sums
// exact (they wrap only past the range of int32, as 32-bit sums do).
void integer_gemm(int64_t m, int64_t n, int64_t k, const int16_t* a, const IntegerRows& b, int32_t* c, int64_t ldc);

// B packed once for integer_gemm_packed, for a right operand that meets many left ones (an LSTM's
// weights, once a step).
std::vector<int16_t> pack_integer_rows(int64_t n, int64_t k, const IntegerRows& b);
// The same product as integer_gemm with B as pack_integer_rows gave it.
void integer_gemm_packed(int64_t m, int64_t n, int64_t k, const int16_t* a, const int16_t* packed, int32_t* c,
                         int64_t ldc);

// The byte product, for operands that fit in bytes: a signed left operand (weights less their zero
// points within [-128, 127]) and an unsigned right one (the activations as stored). Each step of
// the processor's byte dot product sums four products of a byte pair into a 32-bit sum, and the
// depth is taken in passes of kBytePass so that a tile's rows and the packed block stay in cache.
// It runs only where the processor has those dot products in 512-bit vectors and the kernels'
// cap allows them (byte_gemm_runs); elsewhere callers take integer_gemm.
bool byte_gemm_runs();

// Row p of the right operand B (k x n bytes), columns [first, last), written to out[0 .. last -
// first). Called from the kernel's threads at once: it must only read shared data.
using ByteRows = std::function<void(int64_t p, int64_t first, int64_t last, uint8_t* out)>;

// The row stride of a left operand of depth k for byte_gemm: k rounded up to a multiple of 4,
// the columns past k zero.
constexpr int64_t byte_row_stride(int64_t k) { return (k + 3) / 4 * 4; }

// C (m x n int32, rows ldc apart) = A (m x k int8, rows byte_row_stride(k) apart) * B - offset[i]
// for each row i (a zero point's share taken off; offset may be null for none), the sums exact as
// 32-bit sums are. Only when byte_gemm_runs().
void byte_gemm(int64_t m, int64_t n, int64_t k, const int8_t* a, const int32_t* offset, const ByteRows& b, int32_t* c,
               int64_t ldc);

}  // namespace vonnx::detail

// Element movement shared with other kernels.
#pragma once

#include "util.h"

namespace vonnx::detail {

// `x` with its dimensions reordered: dimension i of the result is dimension perm[i] of x.
Result<Tensor> permute(const Tensor& x, const std::vector<int64_t>& perm);

// d[i * d_step + j] = s[j * s_step + i] for i, j < 16: a block of 4-byte elements transposed in
// registers. Needs AVX-512F.
void transpose16(const uint32_t* s, int64_t s_step, uint32_t* d, int64_t d_step);
// The same for i, j < 8. Needs AVX2.
void transpose8(const uint32_t* s, int64_t s_step, uint32_t* d, int64_t d_step);

}  // namespace vonnx::detail

// Element movement shared with other kernels.
#pragma once

#include "util.h"

namespace vonnx::detail {

// `x` with its dimensions reordered: dimension i of the result is dimension perm[i] of x.
Result<Tensor> permute(const Tensor& x, const std::vector<int64_t>& perm);

}  // namespace vonnx::detail

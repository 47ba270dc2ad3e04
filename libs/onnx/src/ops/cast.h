// Element type conversion, shared by Cast and the float16 widening of the executor.
#pragma once

#include "vonnx/tensor.h"

namespace vonnx::detail {

// `t` converted to `to` (both supported types): floats to integers truncate toward zero and
// saturate at the integer range, NaN becomes 0; anything non-zero becomes true.
Tensor cast_tensor(const Tensor& t, ElementType to);

}  // namespace vonnx::detail

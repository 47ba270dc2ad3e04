// Graph fusions made at load: chains of primitive nodes that one kernel computes in a single pass
// (x * Sigmoid(x) as SiLU, the erf form of GELU, MatMul followed by the addition of a constant bias).
#pragma once

#include "graph.h"

namespace vonnx::detail {

// Rewrites the nodes of `plan` (ordered, constants folded, lifetimes not yet computed). Values
// that the graph outputs or that other nodes read are never fused away.
void fuse(Plan& plan);

// The fused kernels (ops/fused.cpp).
const OpEntry& silu_op();
const OpEntry& gelu_op();
const OpEntry& matmul_bias_op();

}  // namespace vonnx::detail

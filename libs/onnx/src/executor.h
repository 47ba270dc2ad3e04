// Runs plans: one node (with float16 widening where the kernel asks for it) or a whole graph.
#pragma once

#include <span>
#include <vector>

#include "graph.h"
#include "kernel.h"

namespace vonnx::detail {

// Runs the kernel of ctx.node on ctx.in; errors carry the node's label.
Status run_node(KernelContext& ctx);

// Runs `plan` with its formal inputs and its captures (one per plan.capture_slots); returns the
// graph outputs in order.
Result<std::vector<Tensor>> execute(const Plan& plan, std::span<const Tensor> inputs,
                                    std::span<const Tensor* const> captures);

}  // namespace vonnx::detail

// Runs plans: one node (with float16 widening where the kernel asks for it) or a whole graph.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "graph.h"
#include "kernel.h"

namespace vonnx::detail {

// Runs the kernel of ctx.node on ctx.in; errors carry the node's label.
Status run_node(KernelContext& ctx);

// Time spent in the kernels of one operator type, over all runs while it was collecting.
struct OpTime {
  double seconds = 0;
  int64_t calls = 0;
};
// Operator type (fused kernels under their own names) -> its time. Nodes holding subgraphs count
// their bodies' time as well as the bodies' own nodes do.
using OpTimes = std::map<std::string, OpTime>;

// While set, every node run on this thread adds its kernel's time to `times`; nullptr stops it.
void collect_op_times(OpTimes* times);

// Runs `plan` with its formal inputs and its captures (one per plan.capture_slots); returns the
// graph outputs in order.
Result<std::vector<Tensor>> execute(const Plan& plan, std::span<const Tensor> inputs,
                                    std::span<const Tensor* const> captures);

}  // namespace vonnx::detail

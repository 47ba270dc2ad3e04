// Graph execution on the calling thread: slots filled from constants, inputs and captures, nodes run
// in plan order, each buffer dropped after its last reader.
#include "executor.h"

#include <chrono>

#include "ops/cast.h"

namespace vonnx::detail {
namespace {

thread_local OpTimes* t_op_times = nullptr;

Status call_widened(KernelContext& ctx) {
  std::vector<Tensor> widened;
  widened.reserve(ctx.in.size());
  bool any = false;
  for (auto& p : ctx.in) {
    if (p && p->type() == ElementType::Float16) {
      widened.push_back(cast_tensor(*p, ElementType::Float));
      p = &widened.back();
      any = true;
    }
  }
  if (auto s = ctx.node.op->fn(ctx); !s) return s;
  if (any) {
    for (auto& t : ctx.out) {
      if (t.valid() && t.type() == ElementType::Float) t = cast_tensor(t, ElementType::Float16);
    }
  }
  return {};
}

}  // namespace

void collect_op_times(OpTimes* times) { t_op_times = times; }

Status run_node(KernelContext& ctx) {
  Status s;
  try {
    s = ctx.node.op->half_as_float ? call_widened(ctx) : ctx.node.op->fn(ctx);
  } catch (const std::bad_alloc&) {
    s = fail("out of memory");
  } catch (const std::exception& e) {
    s = fail(e.what());
  }
  if (!s) return fail(ctx.node.label + ": " + s.error().message);
  return {};
}

Result<std::vector<Tensor>> execute(const Plan& plan, std::span<const Tensor> inputs,
                                    std::span<const Tensor* const> captures) {
  std::vector<Tensor> slots(static_cast<size_t>(plan.slot_count));
  for (const auto& [slot, value] : plan.constants) slots[static_cast<size_t>(slot)] = value;
  for (size_t i = 0; i < plan.input_slots.size() && i < inputs.size(); ++i) {
    slots[static_cast<size_t>(plan.input_slots[i])] = inputs[i];
  }
  for (size_t i = 0; i < plan.capture_slots.size() && i < captures.size(); ++i) {
    if (captures[i]) slots[static_cast<size_t>(plan.capture_slots[i])] = *captures[i];
  }
  for (size_t n = 0; n < plan.nodes.size(); ++n) {
    const Node& node = plan.nodes[n];
    KernelContext ctx{node, {}, {}, {}};
    ctx.in.reserve(node.inputs.size());
    for (int s : node.inputs) {
      const Tensor* t = s < 0 ? nullptr : &slots[static_cast<size_t>(s)];
      if (t && !t->valid()) return fail(node.label + ": input '" + plan.slot_names[static_cast<size_t>(s)] + "' has no value");
      ctx.in.push_back(t);
    }
    for (int s : node.implicit_inputs) {
      const Tensor& t = slots[static_cast<size_t>(s)];
      ctx.implicit.push_back(t.valid() ? &t : nullptr);
    }
    ctx.out.resize(node.outputs.size());
    OpTimes* const times = t_op_times;
    const auto start = times ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    if (auto s = run_node(ctx); !s) return std::unexpected(s.error());
    if (times) {
      OpTime& t = (*times)[node.op_type];
      t.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ++t.calls;
    }
    for (size_t k = 0; k < node.outputs.size(); ++k) {
      if (node.outputs[k] >= 0) slots[static_cast<size_t>(node.outputs[k])] = std::move(ctx.out[k]);
    }
    for (int s : plan.release_after[n]) slots[static_cast<size_t>(s)] = Tensor();
  }
  std::vector<Tensor> outputs;
  outputs.reserve(plan.output_slots.size());
  for (int s : plan.output_slots) {
    Tensor& t = slots[static_cast<size_t>(s)];
    if (!t.valid()) return fail("graph '" + plan.name + "': output '" + plan.slot_names[static_cast<size_t>(s)] + "' has no value");
    outputs.push_back(t);
  }
  return outputs;
}

}  // namespace vonnx::detail

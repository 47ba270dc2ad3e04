// Control flow: If runs one of two subgraphs, Loop runs its body while a trip count and a
// condition allow, carrying values between iterations and stacking scan outputs.
#include <cstring>
#include <string>

#include "../executor.h"
#include "util.h"

namespace vonnx::detail {
namespace {

std::vector<const Tensor*> captures_of(const KernelContext& ctx, const Attribute& graph) {
  std::vector<const Tensor*> captures;
  captures.reserve(graph.capture_index.size());
  for (int i : graph.capture_index) captures.push_back(ctx.implicit[static_cast<size_t>(i)]);
  return captures;
}

Result<bool> scalar_bool(const Tensor& t) {
  if (t.type() != ElementType::Bool || t.size() != 1) return fail("condition must be a single bool, got " + type_name(t.type()) + shape_text(t.shape()));
  return t.data<bool>()[0];
}

Status if_op(KernelContext& ctx) {
  auto cond = scalar_bool(*ctx.in[0]);
  if (!cond) return std::unexpected(cond.error());
  const Attribute* branch = ctx.node.attr(*cond ? "then_branch" : "else_branch");
  if (!branch || !branch->graph) return fail("missing branch subgraph");
  const auto captures = captures_of(ctx, *branch);
  auto outputs = execute(*branch->graph, {}, captures);
  if (!outputs) return std::unexpected(outputs.error());
  if (outputs->size() != ctx.output_count()) {
    return fail("branch yields " + std::to_string(outputs->size()) + " outputs, the node has " + std::to_string(ctx.output_count()));
  }
  for (size_t i = 0; i < outputs->size(); ++i) ctx.out[i] = std::move((*outputs)[i]);
  return {};
}

// The most turns one Loop node may run. Exporters write "run while the condition holds" as the
// largest trip count, so a count alone says nothing; the turns a model really needs (one per token
// or per frame of an utterance) stay far below this, and a body that never ends its loop is an
// error instead of a run without end.
constexpr int64_t kMaxLoopTurns = int64_t{1} << 20;

Status loop(KernelContext& ctx) {
  const Attribute* body = ctx.node.attr("body");
  if (!body || !body->graph) return fail("missing body subgraph");
  const Plan& plan = *body->graph;
  const size_t carried = ctx.input_count() > 2 ? ctx.input_count() - 2 : 0;
  if (plan.input_slots.size() != carried + 2 || plan.output_slots.size() < carried + 1) {
    return fail("body signature does not match the node");
  }
  const size_t scans = plan.output_slots.size() - 1 - carried;
  if (ctx.output_count() != carried + scans) return fail("node outputs do not match the body");
  int64_t trips = INT64_MAX;
  if (const Tensor* m = ctx.input(0)) {
    auto v = int_values(*m);
    if (!v || v->size() != 1) return fail("trip count must be a single integer");
    trips = (*v)[0];
  }
  bool cond = true;
  if (const Tensor* c = ctx.input(1)) {
    auto v = scalar_bool(*c);
    if (!v) return std::unexpected(v.error());
    cond = *v;
  }
  std::vector<Tensor> inputs(carried + 2);
  for (size_t i = 0; i < carried; ++i) {
    if (!ctx.in[i + 2]) return fail("loop-carried input " + std::to_string(i) + " is absent");
    inputs[i + 2] = *ctx.in[i + 2];
  }
  const auto captures = captures_of(ctx, *body);
  std::vector<std::vector<Tensor>> scan_values(scans);
  for (int64_t i = 0; i < trips && cond; ++i) {
    if (i == kMaxLoopTurns) {
      return fail("the loop ran " + std::to_string(kMaxLoopTurns) + " turns without ending (trip count " +
                  (ctx.input(0) ? std::to_string(trips) : std::string("none")) + ")");
    }
    inputs[0] = Tensor::scalar<int64_t>(i);
    inputs[1] = Tensor::scalar<bool>(cond);
    auto out = execute(plan, inputs, captures);
    if (!out) return std::unexpected(out.error());
    auto c = scalar_bool((*out)[0]);
    if (!c) return std::unexpected(c.error());
    cond = *c;
    for (size_t k = 0; k < carried; ++k) inputs[k + 2] = std::move((*out)[k + 1]);
    for (size_t k = 0; k < scans; ++k) scan_values[k].push_back(std::move((*out)[1 + carried + k]));
  }
  for (size_t k = 0; k < carried; ++k) ctx.out[k] = std::move(inputs[k + 2]);
  for (size_t k = 0; k < scans; ++k) {
    const auto& parts = scan_values[k];
    if (parts.empty()) {  // no iteration ran: an empty stack of the declared type
      const ElementType declared = plan.output_types[1 + carried + k];
      ctx.out[carried + k] = Tensor::zeros(is_supported(declared) ? declared : ElementType::Float, {0});
      continue;
    }
    Shape shape = parts[0].shape();
    shape.insert(shape.begin(), static_cast<int64_t>(parts.size()));
    auto stacked = make_tensor(parts[0].type(), shape);
    if (!stacked) return std::unexpected(stacked.error());
    const size_t bytes = parts[0].byte_size();
    for (size_t p = 0; p < parts.size(); ++p) {
      if (parts[p].shape() != parts[0].shape() || parts[p].type() != parts[0].type()) {
        return fail("scan output " + std::to_string(k) + " changes shape between iterations");
      }
      if (bytes) std::memcpy(static_cast<std::byte*>(stacked->mutable_raw()) + p * bytes, parts[p].raw(), bytes);
    }
    ctx.out[carried + k] = std::move(*stacked);
  }
  return {};
}

constexpr OpEntry kOps[] = {
    {"", "If", if_op, 1, false, false},
    {"", "Loop", loop, 0, false, false},
};

}  // namespace

std::span<const OpEntry> control_ops() { return kOps; }

}  // namespace vonnx::detail

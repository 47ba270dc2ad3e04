// Graph compilation: name resolution, checks, topological order, constant folding, lifetimes.
#include "compile.h"

#include <deque>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "executor.h"
#include "fuse.h"
#include "proto.h"

namespace vonnx::detail {
namespace {

std::string normal_domain(const std::string& domain) { return domain == "ai.onnx" ? std::string() : domain; }

std::string node_label(const onnx::NodeProto& node) {
  if (!node.name().empty()) return "node '" + node.name() + "' (" + node.op_type() + ")";
  if (node.output_size() > 0) return node.op_type() + " node with output '" + node.output(0) + "'";
  return node.op_type() + " node";
}

// Names visible in one graph; names of enclosing graphs become captures on first use.
class Scope {
 public:
  Scope(Plan& plan, Scope* parent) : plan_(plan), parent_(parent) {}

  Result<int> define(const std::string& name) {
    if (slots_.contains(name)) return fail("graph '" + plan_.name + "': value '" + name + "' is defined twice");
    const int slot = plan_.slot_count++;
    plan_.slot_names.push_back(name);
    slots_.emplace(name, slot);
    return slot;
  }

  // The slot of `name`, capturing it from an enclosing graph when needed; -1 when undefined.
  int resolve(const std::string& name) {
    if (auto it = slots_.find(name); it != slots_.end()) return it->second;
    if (!parent_) return -1;
    const int outer = parent_->resolve(name);
    if (outer < 0) return -1;
    const int slot = plan_.slot_count++;
    plan_.slot_names.push_back(name);
    slots_.emplace(name, slot);
    plan_.capture_slots.push_back(slot);
    plan_.capture_names.push_back(name);
    capture_outer.push_back(outer);
    return slot;
  }

  std::vector<int> capture_outer;  // for each capture, its slot in the enclosing graph

 private:
  Plan& plan_;
  Scope* parent_;
  std::unordered_map<std::string, int> slots_;
};

class Compiler {
 public:
  explicit Compiler(const CompileOptions& options) : options_(options) {}

  Result<std::shared_ptr<Plan>> graph(const onnx::GraphProto& proto, Scope* parent, bool main, Scope** scope_out,
                                      std::unique_ptr<Scope>& scope_holder);

 private:
  Status node(const onnx::NodeProto& proto, Scope& scope, Node& node);
  Status attribute(const onnx::AttributeProto& proto, Scope& scope, Node& node, Attribute& attr);
  Status order(Plan& plan, const std::string& graph_name);
  Status finish(Plan& plan, std::span<const Tensor* const> captured, bool subgraph);
  Status finish_subgraphs(Node& node, std::span<const Tensor* const> outer_constants);
  Status fold(Plan& plan);
  static void lifetimes(Plan& plan);
  void share_constants(Plan& plan);

  const CompileOptions& options_;
  // Large float constants folded in subgraphs, by a hash of their bytes.
  std::unordered_multimap<size_t, Tensor> made_;
  PackedWeights packed_;
};

Status Compiler::attribute(const onnx::AttributeProto& proto, Scope& scope, Node& node, Attribute& attr) {
  using K = Attribute::Kind;
  switch (proto.type()) {
    case onnx::AttributeProto::FLOAT: attr.kind = K::Float; attr.f = proto.f(); break;
    case onnx::AttributeProto::INT: attr.kind = K::Int; attr.i = proto.i(); break;
    case onnx::AttributeProto::STRING: attr.kind = K::String; attr.s = proto.s(); break;
    case onnx::AttributeProto::FLOATS: attr.kind = K::Floats; attr.floats.assign(proto.floats().begin(), proto.floats().end()); break;
    case onnx::AttributeProto::INTS: attr.kind = K::Ints; attr.ints.assign(proto.ints().begin(), proto.ints().end()); break;
    case onnx::AttributeProto::STRINGS:
      attr.kind = K::Strings;
      attr.strings.assign(proto.strings().begin(), proto.strings().end());
      break;
    case onnx::AttributeProto::TENSOR: {
      attr.kind = K::Tensor;
      auto t = tensor_from_proto(proto.t(), options_.model_dir);
      if (!t) return fail(node.label + ": attribute '" + proto.name() + "': " + t.error().message);
      attr.t = std::move(*t);
      break;
    }
    case onnx::AttributeProto::GRAPH: {
      attr.kind = K::Graph;
      std::unique_ptr<Scope> holder;
      Scope* sub_scope = nullptr;
      auto sub = graph(proto.g(), &scope, false, &sub_scope, holder);
      if (!sub) return fail(node.label + ": " + sub.error().message);
      for (int outer : sub_scope->capture_outer) {
        auto& implicit = node.implicit_inputs;
        auto it = std::find(implicit.begin(), implicit.end(), outer);
        if (it == implicit.end()) it = implicit.insert(implicit.end(), outer);
        attr.capture_index.push_back(static_cast<int>(it - implicit.begin()));
      }
      attr.graph = std::move(*sub);
      break;
    }
    default: attr.kind = K::Other; break;  // sparse tensors, type protos, lists of graphs: no kernel reads them
  }
  return {};
}

Status Compiler::node(const onnx::NodeProto& proto, Scope& scope, Node& node) {
  node.name = proto.name();
  node.op_type = proto.op_type();
  node.domain = normal_domain(proto.domain());
  node.label = node_label(proto);
  const auto opset = options_.opsets.find(node.domain);
  if (opset == options_.opsets.end()) {
    return fail(node.label + ": domain '" + proto.domain() + "' is not imported by the model");
  }
  node.opset = opset->second;
  node.op = find_op(node.domain, node.op_type);
  if (!node.op) {
    const std::string full = node.domain.empty() ? node.op_type : node.domain + "." + node.op_type;
    return fail(node.label + ": unknown operator '" + full + "'");
  }
  for (const auto& a : proto.attribute()) {
    Attribute attr;
    if (auto s = attribute(a, scope, node, attr); !s) return s;
    node.attributes.emplace_back(a.name(), std::move(attr));
  }
  size_t present = 0;
  for (const auto& name : proto.input()) {
    if (name.empty()) {
      node.inputs.push_back(-1);
      continue;
    }
    const int slot = scope.resolve(name);
    if (slot < 0) return fail(node.label + ": input '" + name + "' is not defined (missing initialiser?)");
    node.inputs.push_back(slot);
    ++present;
  }
  size_t leading = 0;
  while (leading < node.inputs.size() && node.inputs[leading] >= 0) ++leading;
  if (leading < node.op->min_inputs) {
    return fail(node.label + ": needs at least " + std::to_string(node.op->min_inputs) + " inputs, has " +
                std::to_string(present));
  }
  return {};
}

Result<std::shared_ptr<Plan>> Compiler::graph(const onnx::GraphProto& proto, Scope* parent, bool main,
                                              Scope** scope_out, std::unique_ptr<Scope>& scope_holder) {
  auto plan = std::make_shared<Plan>();
  plan->name = proto.name();
  scope_holder = std::make_unique<Scope>(*plan, parent);
  Scope& scope = *scope_holder;
  *scope_out = &scope;

  if (proto.sparse_initializer_size() > 0) return fail("graph '" + plan->name + "': sparse initialisers are not supported");
  std::unordered_set<std::string> initialised;
  for (const auto& init : proto.initializer()) {
    auto t = tensor_from_proto(init, options_.model_dir);
    if (!t) return fail("graph '" + plan->name + "': " + t.error().message);
    auto slot = scope.define(init.name());
    if (!slot) return std::unexpected(slot.error());
    plan->constants.emplace_back(*slot, std::move(*t));
    initialised.insert(init.name());
  }
  for (const auto& input : proto.input()) {
    if (initialised.contains(input.name())) {
      if (!main) return fail("graph '" + plan->name + "': input '" + input.name() + "' is also an initialiser");
      continue;
    }
    auto slot = scope.define(input.name());
    if (!slot) return std::unexpected(slot.error());
    plan->input_slots.push_back(*slot);
  }
  for (const auto& n : proto.node()) {
    for (const auto& out : n.output()) {
      if (out.empty()) continue;
      if (auto slot = scope.define(out); !slot) return std::unexpected(slot.error());
    }
  }
  plan->nodes.resize(static_cast<size_t>(proto.node_size()));
  for (int i = 0; i < proto.node_size(); ++i) {
    Node& node = plan->nodes[static_cast<size_t>(i)];
    if (auto s = this->node(proto.node(i), scope, node); !s) return std::unexpected(s.error());
    for (const auto& out : proto.node(i).output()) node.outputs.push_back(out.empty() ? -1 : scope.resolve(out));
  }
  for (const auto& out : proto.output()) {
    const int slot = scope.resolve(out.name());
    if (slot < 0) return fail("graph '" + plan->name + "': output '" + out.name() + "' is not produced by any node");
    plan->output_slots.push_back(slot);
    plan->output_types.push_back(out.type().has_tensor_type() ? static_cast<ElementType>(out.type().tensor_type().elem_type())
                                                              : ElementType::Undefined);
  }
  if (auto s = order(*plan, plan->name); !s) return std::unexpected(s.error());
  // A subgraph is finished by the enclosing graph's folding, once the values it captures are known.
  if (main) {
    if (auto s = finish(*plan, {}, false); !s) return std::unexpected(s.error());
  }
  return plan;
}

// Folds and fuses an ordered plan and computes its lifetimes. captured[k], when not null, is the
// constant value of capture k in the enclosing graph: the capture becomes a constant of the plan.
Status Compiler::finish(Plan& plan, std::span<const Tensor* const> captured, bool subgraph) {
  if (options_.fold_constants) {
    std::vector<int> slots;
    std::vector<std::string> names;
    for (size_t k = 0; k < plan.capture_slots.size(); ++k) {
      if (k < captured.size() && captured[k]) {
        plan.constants.emplace_back(plan.capture_slots[k], *captured[k]);
      } else {
        slots.push_back(plan.capture_slots[k]);
        names.push_back(plan.capture_names[k]);
      }
    }
    plan.capture_slots = std::move(slots);
    plan.capture_names = std::move(names);
    if (auto s = fold(plan); !s) return s;
    if (subgraph) share_constants(plan);
    if (options_.fuse) fuse(plan, &packed_, options_.prepack);
  } else {
    for (auto& node : plan.nodes) {
      if (auto s = finish_subgraphs(node, {}); !s) return s;
    }
  }
  lifetimes(plan);
  return {};
}

// Finishes the subgraphs of `node`; outer_constants, indexed by slot of the node's graph, holds the
// values known to be constant there. Captures that became constants leave the node's implicit inputs.
Status Compiler::finish_subgraphs(Node& node, std::span<const Tensor* const> outer_constants) {
  std::vector<bool> still_read(node.implicit_inputs.size(), false);
  for (auto& [key, attr] : node.attributes) {
    if (attr.kind != Attribute::Kind::Graph || !attr.graph) continue;
    std::vector<const Tensor*> captured;
    std::vector<int> kept;
    for (int index : attr.capture_index) {
      const int outer = node.implicit_inputs[static_cast<size_t>(index)];
      const Tensor* value = outer_constants.empty() ? nullptr : outer_constants[static_cast<size_t>(outer)];
      captured.push_back(value);
      if (!value) {
        kept.push_back(index);
        still_read[static_cast<size_t>(index)] = true;
      }
    }
    // Only this compiler holds the plan until compile_main_graph returns it.
    auto& sub = const_cast<Plan&>(*attr.graph);
    if (auto s = finish(sub, captured, true); !s) return fail(node.label + ": " + s.error().message);
    attr.capture_index = std::move(kept);
  }
  std::vector<int> renumbered(node.implicit_inputs.size(), -1);
  std::vector<int> implicit;
  for (size_t i = 0; i < node.implicit_inputs.size(); ++i) {
    if (!still_read[i]) continue;
    renumbered[i] = static_cast<int>(implicit.size());
    implicit.push_back(node.implicit_inputs[i]);
  }
  node.implicit_inputs = std::move(implicit);
  for (auto& [key, attr] : node.attributes) {
    for (int& index : attr.capture_index) index = renumbered[static_cast<size_t>(index)];
  }
  return {};
}

Status Compiler::order(Plan& plan, const std::string& graph_name) {
  const size_t n = plan.nodes.size();
  std::vector<int> producer(static_cast<size_t>(plan.slot_count), -1);
  for (size_t i = 0; i < n; ++i) {
    for (int s : plan.nodes[i].outputs) {
      if (s >= 0) producer[static_cast<size_t>(s)] = static_cast<int>(i);
    }
  }
  std::vector<int> pending(n, 0);
  std::vector<std::vector<size_t>> users(n);
  for (size_t i = 0; i < n; ++i) {
    auto depend = [&](int slot) {
      if (slot < 0) return;
      const int p = producer[static_cast<size_t>(slot)];
      if (p < 0) return;
      ++pending[i];
      users[static_cast<size_t>(p)].push_back(i);
    };
    for (int s : plan.nodes[i].inputs) depend(s);
    for (int s : plan.nodes[i].implicit_inputs) depend(s);
  }
  std::deque<size_t> ready;
  for (size_t i = 0; i < n; ++i) {
    if (pending[i] == 0) ready.push_back(i);
  }
  std::vector<size_t> sequence;
  sequence.reserve(n);
  while (!ready.empty()) {
    const size_t i = ready.front();
    ready.pop_front();
    sequence.push_back(i);
    for (size_t u : users[i]) {
      if (--pending[u] == 0) ready.push_back(u);
    }
  }
  if (sequence.size() != n) {
    for (size_t i = 0; i < n; ++i) {
      if (pending[i] > 0) return fail("graph '" + graph_name + "' has a cycle through " + plan.nodes[i].label);
    }
  }
  std::vector<Node> sorted;
  sorted.reserve(n);
  for (size_t i : sequence) sorted.push_back(std::move(plan.nodes[i]));
  plan.nodes = std::move(sorted);
  return {};
}

Status Compiler::fold(Plan& plan) {
  std::vector<const Tensor*> constant(static_cast<size_t>(plan.slot_count), nullptr);
  std::deque<Tensor> folded;  // stable addresses
  for (auto& [slot, value] : plan.constants) constant[static_cast<size_t>(slot)] = &value;
  std::vector<Node> remaining;
  for (auto& node : plan.nodes) {
    if (auto s = finish_subgraphs(node, constant); !s) return s;
    bool foldable = node.op->foldable && node.implicit_inputs.empty();
    for (int s : node.inputs) foldable = foldable && (s < 0 || constant[static_cast<size_t>(s)] != nullptr);
    if (!foldable) {
      remaining.push_back(std::move(node));
      continue;
    }
    KernelContext ctx{node, {}, {}, {}};
    for (int s : node.inputs) ctx.in.push_back(s < 0 ? nullptr : constant[static_cast<size_t>(s)]);
    ctx.out.resize(node.outputs.size());
    if (auto s = run_node(ctx); !s) return s;
    for (size_t k = 0; k < node.outputs.size(); ++k) {
      const int slot = node.outputs[k];
      if (slot < 0 || !ctx.out[k].valid()) continue;
      folded.push_back(std::move(ctx.out[k]));
      constant[static_cast<size_t>(slot)] = &folded.back();
    }
  }
  plan.nodes = std::move(remaining);
  // Keep only the constants that are still read.
  std::vector<bool> used(static_cast<size_t>(plan.slot_count), false);
  for (const auto& node : plan.nodes) {
    for (int s : node.inputs) if (s >= 0) used[static_cast<size_t>(s)] = true;
    for (int s : node.implicit_inputs) used[static_cast<size_t>(s)] = true;
  }
  for (int s : plan.output_slots) used[static_cast<size_t>(s)] = true;
  std::vector<std::pair<int, Tensor>> constants;
  for (int s = 0; s < plan.slot_count; ++s) {
    if (constant[static_cast<size_t>(s)] && used[static_cast<size_t>(s)]) {
      constants.emplace_back(s, *constant[static_cast<size_t>(s)]);
    }
  }
  plan.constants = std::move(constants);
  return {};
}

// Subgraphs nested in one graph often fold the same weights out of its constants (an LSTM with and
// without initial states): each value is kept once, the plans sharing its storage, so that the
// fusions see one tensor.
void Compiler::share_constants(Plan& plan) {
  constexpr size_t kSmall = 4096;  // bytes; below this a second copy costs less than the search
  for (auto& [slot, value] : plan.constants) {
    if (value.type() != ElementType::Float || value.byte_size() < kSmall) continue;
    const std::string_view bytes(static_cast<const char*>(value.raw()), value.byte_size());
    const size_t hash = std::hash<std::string_view>{}(bytes);
    bool found = false;
    for (auto [it, end] = made_.equal_range(hash); it != end && !found; ++it) {
      const Tensor& other = it->second;
      if (other.shape() == value.shape() &&
          std::string_view(static_cast<const char*>(other.raw()), other.byte_size()) == bytes) {
        value = other;
        found = true;
      }
    }
    if (!found) made_.emplace(hash, value);
  }
}

void Compiler::lifetimes(Plan& plan) {
  std::vector<int> last(static_cast<size_t>(plan.slot_count), -1);
  for (size_t i = 0; i < plan.nodes.size(); ++i) {
    const auto& node = plan.nodes[i];
    for (int s : node.inputs) if (s >= 0) last[static_cast<size_t>(s)] = static_cast<int>(i);
    for (int s : node.implicit_inputs) last[static_cast<size_t>(s)] = static_cast<int>(i);
    // An output nobody reads is released right after its node.
    for (int s : node.outputs) if (s >= 0 && last[static_cast<size_t>(s)] < 0) last[static_cast<size_t>(s)] = static_cast<int>(i);
  }
  for (int s : plan.output_slots) last[static_cast<size_t>(s)] = -1;
  plan.release_after.assign(plan.nodes.size(), {});
  for (int s = 0; s < plan.slot_count; ++s) {
    if (last[static_cast<size_t>(s)] >= 0) plan.release_after[static_cast<size_t>(last[static_cast<size_t>(s)])].push_back(s);
  }
}

}  // namespace

Result<std::shared_ptr<const Plan>> compile_main_graph(const onnx::GraphProto& graph, const CompileOptions& options,
                                                       std::vector<ValueInfo>& inputs, std::vector<ValueInfo>& outputs) {
  Compiler compiler(options);
  std::unique_ptr<Scope> holder;
  Scope* scope = nullptr;
  auto plan = compiler.graph(graph, nullptr, true, &scope, holder);
  if (!plan) return std::unexpected(plan.error());
  std::unordered_set<std::string> initialised;
  for (const auto& init : graph.initializer()) initialised.insert(init.name());
  for (const auto& input : graph.input()) {
    if (!initialised.contains(input.name())) inputs.push_back(value_info_from_proto(input));
  }
  for (const auto& output : graph.output()) outputs.push_back(value_info_from_proto(output));
  return std::shared_ptr<const Plan>(std::move(*plan));
}

}  // namespace vonnx::detail

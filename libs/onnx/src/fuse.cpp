// The fusion patterns, matched on the ordered plan through each value's producer and readers.
#include "fuse.h"

#include <cmath>
#include <unordered_map>

#include "kernel.h"

namespace vonnx::detail {
namespace {

class Fuser {
 public:
  explicit Fuser(Plan& plan) : plan_(plan) {
    for (auto& [slot, value] : plan.constants) constants_[slot] = &value;
    readers_.assign(static_cast<size_t>(plan.slot_count), 0);
    producer_.assign(static_cast<size_t>(plan.slot_count), -1);
    removed_.assign(plan.nodes.size(), false);
    for (size_t i = 0; i < plan.nodes.size(); ++i) {
      for (int s : plan.nodes[i].inputs) if (s >= 0) ++readers_[static_cast<size_t>(s)];
      for (int s : plan.nodes[i].implicit_inputs) ++readers_[static_cast<size_t>(s)];
      for (int s : plan.nodes[i].outputs) if (s >= 0) producer_[static_cast<size_t>(s)] = static_cast<int>(i);
    }
    for (int s : plan.output_slots) readers_[static_cast<size_t>(s)] += 2;  // never an intermediate
  }

  void run() {
    for (size_t i = 0; i < plan_.nodes.size(); ++i) {
      if (!dead(i)) silu(i) || gelu(i) || matmul_bias(i);
    }
    std::vector<Node> kept;
    for (size_t i = 0; i < plan_.nodes.size(); ++i) {
      if (!dead(i)) kept.push_back(std::move(plan_.nodes[i]));
    }
    plan_.nodes = std::move(kept);
  }

 private:
  bool dead(size_t i) const { return removed_[i]; }

  bool is(size_t i, std::string_view op) const {
    const Node& n = plan_.nodes[i];
    return n.domain.empty() && n.op_type == op && n.implicit_inputs.empty();
  }

  // The node producing `slot` when it is `op`, live, and its only reader is the current match.
  int sole_producer(int slot, std::string_view op) const {
    if (slot < 0 || readers_[static_cast<size_t>(slot)] != 1) return -1;
    const int p = producer_[static_cast<size_t>(slot)];
    return p >= 0 && !dead(static_cast<size_t>(p)) && is(static_cast<size_t>(p), op) ? p : -1;
  }

  // The single float value of a constant slot, or NaN.
  float scalar(int slot) const {
    const auto it = constants_.find(slot);
    if (it == constants_.end() || it->second->type() != ElementType::Float || it->second->size() != 1) return NAN;
    return it->second->data<float>()[0];
  }

  const Tensor* constant(int slot) const {
    const auto it = constants_.find(slot);
    return it == constants_.end() ? nullptr : it->second;
  }

  // Makes node i the fused node `op` on `inputs`, keeping its outputs and label.
  void replace(size_t i, const OpEntry& op, std::vector<int> inputs, std::initializer_list<int> absorbed) {
    Node& n = plan_.nodes[i];
    n.op = &op;
    n.op_type = std::string(op.name);
    n.domain = std::string(op.domain);
    n.attributes.clear();
    n.inputs = std::move(inputs);
    for (int p : absorbed) removed_[static_cast<size_t>(p)] = true;
  }

  // Mul(x, Sigmoid(x)) in either order.
  bool silu(size_t i) {
    if (!is(i, "Mul") || plan_.nodes[i].inputs.size() != 2) return false;
    for (int side = 0; side < 2; ++side) {
      const int x = plan_.nodes[i].inputs[static_cast<size_t>(side)];
      const int s = sole_producer(plan_.nodes[i].inputs[static_cast<size_t>(1 - side)], "Sigmoid");
      if (s >= 0 && plan_.nodes[static_cast<size_t>(s)].inputs[0] == x) {
        replace(i, silu_op(), {x}, {s});
        return true;
      }
    }
    return false;
  }

  // Mul(Mul(x, Add(Erf(x / sqrt 2), 1)), 0.5), the operands of each node in either order, the
  // division possibly a multiplication by 1 / sqrt 2.
  bool gelu(size_t i) {
    if (!is(i, "Mul")) return false;
    const auto& top = plan_.nodes[i].inputs;
    for (int side = 0; side < 2; ++side) {
      if (std::abs(scalar(top[static_cast<size_t>(1 - side)]) - 0.5f) > 1e-6f) continue;
      const int product = sole_producer(top[static_cast<size_t>(side)], "Mul");
      if (product < 0) continue;
      const auto& pin = plan_.nodes[static_cast<size_t>(product)].inputs;
      for (int pside = 0; pside < 2; ++pside) {
        const int x = pin[static_cast<size_t>(pside)];
        const int add = sole_producer(pin[static_cast<size_t>(1 - pside)], "Add");
        if (add < 0) continue;
        const auto& ain = plan_.nodes[static_cast<size_t>(add)].inputs;
        for (int aside = 0; aside < 2; ++aside) {
          if (scalar(ain[static_cast<size_t>(1 - aside)]) != 1.0f) continue;
          const int erf = sole_producer(ain[static_cast<size_t>(aside)], "Erf");
          if (erf < 0) continue;
          const int arg = plan_.nodes[static_cast<size_t>(erf)].inputs[0];
          int scale = sole_producer(arg, "Div");
          bool ok = scale >= 0 && plan_.nodes[static_cast<size_t>(scale)].inputs[0] == x &&
                    std::abs(scalar(plan_.nodes[static_cast<size_t>(scale)].inputs[1]) - 1.41421356f) < 1e-5f;
          if (!ok) {
            scale = sole_producer(arg, "Mul");
            ok = scale >= 0 && plan_.nodes[static_cast<size_t>(scale)].inputs[0] == x &&
                 std::abs(scalar(plan_.nodes[static_cast<size_t>(scale)].inputs[1]) - 0.70710678f) < 1e-6f;
          }
          if (!ok) continue;
          replace(i, gelu_op(), {x}, {product, add, erf, scale});
          return true;
        }
      }
    }
    return false;
  }

  // Add(MatMul(a, W), bias) with W a constant matrix (or batch of them) and bias a constant vector
  // of W's column count.
  bool matmul_bias(size_t i) {
    if (!is(i, "Add")) return false;
    const auto& in = plan_.nodes[i].inputs;
    for (int side = 0; side < 2; ++side) {
      const Tensor* bias = constant(in[static_cast<size_t>(1 - side)]);
      const int mm = sole_producer(in[static_cast<size_t>(side)], "MatMul");
      if (!bias || mm < 0 || bias->type() != ElementType::Float || bias->rank() != 1) continue;
      const Node& product = plan_.nodes[static_cast<size_t>(mm)];
      const Tensor* w = constant(product.inputs[1]);
      if (!w || w->type() != ElementType::Float || w->rank() < 2 || w->shape().back() != bias->size()) continue;
      replace(i, matmul_bias_op(), {product.inputs[0], product.inputs[1], in[static_cast<size_t>(1 - side)]}, {mm});
      return true;
    }
    return false;
  }

  Plan& plan_;
  std::unordered_map<int, const Tensor*> constants_;
  std::vector<int> readers_;
  std::vector<int> producer_;
  std::vector<bool> removed_;
};

}  // namespace

void fuse(Plan& plan) { Fuser(plan).run(); }

}  // namespace vonnx::detail

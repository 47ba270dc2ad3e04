// The fusion patterns, matched on the ordered plan through each value's producer and readers.
#include "fuse.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>

#include "kernel.h"
#include "ops/gemm.h"
#include "ops/weight_product.h"

namespace vonnx::detail {
namespace {

const OpEntry& layer_norm_op() {
  static const OpEntry* const op = find_op("", "LayerNormalization");
  return *op;
}

class Fuser {
 public:
  Fuser(Plan& plan, PackedWeights* packed, bool prepack) : plan_(plan), packed_(packed), prepack_(prepack) {
    for (auto& [slot, value] : plan.constants) constants_[slot] = &value;
    readers_.assign(static_cast<size_t>(plan.slot_count), 0);
    producer_.assign(static_cast<size_t>(plan.slot_count), -1);
    removed_.assign(plan.nodes.size(), false);
    reader_.assign(static_cast<size_t>(plan.slot_count), -1);
    for (size_t i = 0; i < plan.nodes.size(); ++i) {
      for (int s : plan.nodes[i].inputs) {
        if (s < 0) continue;
        ++readers_[static_cast<size_t>(s)];
        reader_[static_cast<size_t>(s)] = static_cast<int>(i);
      }
      for (int s : plan.nodes[i].implicit_inputs) ++readers_[static_cast<size_t>(s)];
      for (int s : plan.nodes[i].outputs) if (s >= 0) producer_[static_cast<size_t>(s)] = static_cast<int>(i);
    }
    for (int s : plan.output_slots) readers_[static_cast<size_t>(s)] += 2;  // never an intermediate
  }

  void run() {
    for (size_t i = 0; i < plan_.nodes.size(); ++i) {
      if (!dead(i)) {
        silu(i) || gelu(i) || matmul_bias(i) || matmul_transposed(i) || matmul_scaled(i) || matmul_softmax(i) || attention(i) ||
            attention_heads(i) || biased_product_scaled(i) || layer_norm(i) || lstm_weights(i) || fourier_conv(i);
      }
    }
    // Activations, the fused ones included, fold into the convolution or biased product that
    // feeds them.
    for (size_t i = 0; i < plan_.nodes.size(); ++i) {
      if (!dead(i)) producer_activation(i);
    }
    // Products with constant weights read them packed for the register tile, in place of the
    // weights as stored (the 512-bit packed product takes its own panels where it runs).
    if (prepack_ && !packed_sgemm_available()) {
      for (size_t i = 0; i < plan_.nodes.size(); ++i) {
        if (!dead(i)) packed_weights(i);
      }
    }
    // A convolution's result transposed and added to a constant: the convolution writes the sum.
    // The squares of two slices added (a power spectrum from its real and imaginary halves).
    for (size_t i = 0; i < plan_.nodes.size(); ++i) {
      if (!dead(i)) conv_transposed_sum(i) || slice_squares_sum(i);
    }
    // A leaky ReLU that only a convolution reads, as its image: the convolution applies it. A
    // convolution's result added to another value: the convolution adds it.
    for (size_t i = 0; i < plan_.nodes.size(); ++i) {
      if (!dead(i)) leaky_image(i) || conv_sum(i);
    }
    std::vector<Node> kept;
    for (size_t i = 0; i < plan_.nodes.size(); ++i) {
      if (!dead(i)) kept.push_back(std::move(plan_.nodes[i]));
    }
    plan_.nodes = std::move(kept);
    // Constants that only fused-away nodes read (weights replaced by scaled copies) are dropped.
    std::erase_if(plan_.constants, [&](const auto& c) { return readers_[static_cast<size_t>(c.first)] == 0; });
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

  // True when `v` is within `tol` (relative) of `want`.
  static bool near(float v, double want, double tol) { return std::abs(v - want) <= tol * std::abs(want); }

  // When `slot` is the only use of a Mul of some value by a scalar constant near `factor`: that
  // Mul's index, and the other operand in *other.
  int scaled_by(int slot, double factor, int* other) const {
    const int m = sole_producer(slot, "Mul");
    if (m < 0) return -1;
    const auto& in = plan_.nodes[static_cast<size_t>(m)].inputs;
    for (int side = 0; side < 2; ++side) {
      if (!near(scalar(in[static_cast<size_t>(1 - side)]), factor, 1e-6)) continue;
      *other = in[static_cast<size_t>(side)];
      return m;
    }
    return -1;
  }

  // The reading node of `slot` when it has exactly one read and is not a graph output.
  int sole_reader(int slot) const {
    return slot >= 0 && readers_[static_cast<size_t>(slot)] == 1 ? reader_[static_cast<size_t>(slot)] : -1;
  }

  // A new constant slot holding `value`.
  int add_constant(const std::string& name, Tensor value) {
    const int slot = plan_.slot_count++;
    plan_.slot_names.push_back(name);
    plan_.constants.emplace_back(slot, std::move(value));
    readers_.push_back(0);
    producer_.push_back(-1);
    reader_.push_back(-1);
    constants_.clear();  // the vector may have moved its values
    for (auto& [s, v] : plan_.constants) constants_[s] = &v;
    return slot;
  }

  // True when node `r` (a ReduceMean) averages over the last axis only, keeping it.
  bool mean_of_last_axis(size_t r) const {
    const Node& n = plan_.nodes[r];
    if (n.attr_int("keepdims", 1) != 1) return false;
    const std::vector<int64_t>* axes = n.attr_ints("axes");
    std::vector<int64_t> given;
    if (!axes && n.inputs.size() > 1) {  // the axes as an input (opset 18)
      const Tensor* t = constant(n.inputs[1]);
      if (!t || t->type() != ElementType::Int64) return false;
      given.assign(t->data<int64_t>(), t->data<int64_t>() + t->size());
      axes = &given;
    }
    return axes && axes->size() == 1 && (*axes)[0] == -1;
  }

  // Makes node i the fused node `op` on `inputs`, keeping its outputs and label. The reads of the
  // nodes it replaces are counted no longer, so that later fusions see the fused graph.
  void replace(size_t i, const OpEntry& op, std::vector<int> inputs, const std::vector<int>& absorbed) {
    auto unread = [&](const Node& n) {
      for (int s : n.inputs) if (s >= 0) --readers_[static_cast<size_t>(s)];
    };
    Node& n = plan_.nodes[i];
    unread(n);
    for (int p : absorbed) {
      unread(plan_.nodes[static_cast<size_t>(p)]);
      removed_[static_cast<size_t>(p)] = true;
    }
    n.op = &op;
    n.op_type = std::string(op.name);
    n.domain = std::string(op.domain);
    n.attributes.clear();
    n.inputs = std::move(inputs);
    for (int s : n.inputs) {
      if (s < 0) continue;
      ++readers_[static_cast<size_t>(s)];
      reader_[static_cast<size_t>(s)] = static_cast<int>(i);
    }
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

  // Mul(Mul(x, Add(T, 1)), 0.5), the operands of each node in either order, where T is
  // Erf(x / sqrt 2) (the division possibly a multiplication by 1 / sqrt 2), or, for the tanh form,
  // Tanh(sqrt(2 / pi) * (x + 0.044715 * x^3)) with the cube a Pow or two multiplications.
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
          const int term = ain[static_cast<size_t>(aside)];
          std::vector<int> absorbed{product, add};
          if (erf_term(term, x, absorbed)) {
            replace(i, gelu_op(), {x}, absorbed);
            return true;
          }
          if (tanh_term(term, x, absorbed)) {
            replace(i, gelu_tanh_op(), {x}, absorbed);
            return true;
          }
        }
      }
    }
    return false;
  }

  // Erf(x / sqrt 2) or Erf(x * (1 / sqrt 2)) producing `slot`; its nodes are added to `nodes`.
  bool erf_term(int slot, int x, std::vector<int>& nodes) const {
    const int erf = sole_producer(slot, "Erf");
    if (erf < 0) return false;
    const int arg = plan_.nodes[static_cast<size_t>(erf)].inputs[0];
    int scale = sole_producer(arg, "Div");
    bool ok = scale >= 0 && plan_.nodes[static_cast<size_t>(scale)].inputs[0] == x &&
              std::abs(scalar(plan_.nodes[static_cast<size_t>(scale)].inputs[1]) - 1.41421356f) < 1e-5f;
    if (!ok) {
      scale = sole_producer(arg, "Mul");
      ok = scale >= 0 && plan_.nodes[static_cast<size_t>(scale)].inputs[0] == x &&
           std::abs(scalar(plan_.nodes[static_cast<size_t>(scale)].inputs[1]) - 0.70710678f) < 1e-6f;
    }
    if (!ok) return false;
    nodes.insert(nodes.end(), {erf, scale});
    return true;
  }

  // Tanh(sqrt(2 / pi) * (x + 0.044715 * x^3)) producing `slot`; its nodes are added to `nodes`.
  bool tanh_term(int slot, int x, std::vector<int>& nodes) const {
    const int th = sole_producer(slot, "Tanh");
    if (th < 0) return false;
    int inner = -1, cubed_part = -1, cube = -1;
    const int scaled = scaled_by(plan_.nodes[static_cast<size_t>(th)].inputs[0], 0.7978845608028654, &inner);
    const int sum = sole_producer(inner, "Add");
    if (scaled < 0 || sum < 0) return false;
    const auto& sin = plan_.nodes[static_cast<size_t>(sum)].inputs;
    if (sin[0] == x) cubed_part = sin[1];
    else if (sin[1] == x) cubed_part = sin[0];
    const int weighted = scaled_by(cubed_part, 0.044715, &cube);
    if (weighted < 0) return false;
    std::vector<int> found{th, scaled, sum, weighted};
    if (const int pw = sole_producer(cube, "Pow"); pw >= 0) {
      const auto& in = plan_.nodes[static_cast<size_t>(pw)].inputs;
      if (in[0] != x || scalar(in[1]) != 3.0f) return false;
      found.push_back(pw);
    } else {
      // Mul(x, Mul(x, x)) in either order.
      const int outer = sole_producer(cube, "Mul");
      if (outer < 0) return false;
      const auto& oin = plan_.nodes[static_cast<size_t>(outer)].inputs;
      const int square_slot = oin[0] == x ? oin[1] : oin[1] == x ? oin[0] : -1;
      const int square = sole_producer(square_slot, "Mul");
      if (square < 0) return false;
      const auto& qin = plan_.nodes[static_cast<size_t>(square)].inputs;
      if (qin[0] != x || qin[1] != x) return false;
      found.insert(found.end(), {outer, square});
    }
    nodes.insert(nodes.end(), found.begin(), found.end());
    return true;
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
      std::vector<int> inputs{product.inputs[0], product.inputs[1], in[static_cast<size_t>(1 - side)]};
      if (prepack_ && w->rank() == 2 && packed_sgemm_available()) {  // the weights packed once for the packed product
        const int64_t k = w->shape()[0], n = w->shape()[1];
        Tensor panels = packed_constant(packed_panels_size(k, n));
        pack_panels(w->data<float>(), k, n, packed_start(panels));
        inputs.push_back(add_constant(plan_.nodes[i].label + " packed weights", std::move(panels)));
      }
      replace(i, matmul_bias_op(), std::move(inputs), {mm});
      return true;
    }
    return false;
  }

  // A MatMul, a MatMulBias (with its activation) or a Gemm (A not transposed, C absent or a
  // constant row of the product's columns) whose weights are a constant float matrix: a
  // PackedMatMul on those weights packed once, Gemm's alpha folded into them and its beta into
  // the bias. Products of one constant with the same transpose and scale share one packed copy.
  bool packed_weights(size_t i) {
    const Node& n = plan_.nodes[i];
    const bool biased = n.op == &matmul_bias_op() && n.inputs.size() == 3;
    const bool gemm = is(i, "Gemm");
    if (!(biased || gemm || is(i, "MatMul")) || n.inputs.size() < 2) return false;
    const Tensor* w = constant(n.inputs[1]);
    if (!w || w->type() != ElementType::Float || w->rank() != 2) return false;
    bool transposed = false;
    float alpha = 1.0f, beta = 1.0f;
    const Tensor* c = nullptr;
    int bias = biased ? n.inputs[2] : -1;
    if (gemm) {
      if (n.attr_int("transA", 0) != 0) return false;
      transposed = n.attr_int("transB", 0) != 0;
      alpha = n.attr_float("alpha", 1.0f);
      beta = n.attr_float("beta", 1.0f);
      if (n.inputs.size() > 2 && n.inputs[2] >= 0) {
        c = constant(n.inputs[2]);
        const int64_t columns = w->shape()[transposed ? 0 : 1];
        if (!c || c->type() != ElementType::Float || c->size() != columns ||
            !(c->rank() == 1 || (c->rank() == 2 && c->shape()[0] == 1))) {
          return false;
        }
        bias = n.inputs[2];
      }
    }
    const int64_t k = w->shape()[transposed ? 1 : 0], columns = w->shape()[transposed ? 0 : 1];
    const int64_t activation = biased ? n.attr_int("activation", 0) : 0;
    const int a = n.inputs[0], weights = n.inputs[1];
    const std::string label = n.label;
    std::optional<Tensor> scaled_bias;
    if (c && (beta != 1.0f || c->rank() != 1)) {  // C as a vector of the columns, times beta
      scaled_bias = Tensor::uninitialized(ElementType::Float, {columns});
      for (int64_t j = 0; j < columns; ++j) scaled_bias->mutable_data<float>()[j] = beta * c->data<float>()[j];
    }
    const auto key = std::tuple{weights, transposed, alpha};
    auto known = packed_slots_.find(key);
    int slot = known == packed_slots_.end() ? -1 : known->second;
    if (slot < 0) {
      Tensor panels = packed_constant(weight_panels_size(k, columns));
      pack_weight_panels(w->data<float>(), transposed, k, columns, alpha, packed_start(panels));
      slot = add_constant(label + " packed weights", std::move(panels));  // w is no longer valid
      packed_slots_[key] = slot;
    }
    if (scaled_bias) bias = add_constant(label + " bias", std::move(*scaled_bias));
    std::vector<int> inputs{a, slot};
    if (bias >= 0) inputs.push_back(bias);
    replace(i, packed_matmul_op(), std::move(inputs), {});
    if (readers_[static_cast<size_t>(weights)] == 0) {  // the weights as stored go now, not after all are packed
      for (auto& [s, value] : plan_.constants) {
        if (s == weights) value = Tensor();
      }
    }
    set_int(i, "depth", k);
    set_int(i, "columns", columns);
    set_int(i, "activation", activation);
    return true;
  }

  // An LSTM with constant float W and R of matching shapes: both packed once, side by side, in
  // place of the originals (each step of one sequence entry then reads them in one pass).
  bool lstm_weights(size_t i) {
    if (!prepack_ || !is(i, "LSTM")) return false;
    const Node& n = plan_.nodes[i];
    const Tensor* w = constant(n.inputs[1]);
    const Tensor* r = constant(n.inputs[2]);
    if (!w || !r || w->type() != ElementType::Float || r->type() != ElementType::Float || w->rank() != 3 || r->rank() != 3) {
      return false;
    }
    const std::string direction = n.attr_string("direction", "forward");
    const int64_t dirs = direction == "bidirectional" ? 2 : 1;
    const int64_t in = w->shape()[2], hidden = r->shape()[2];
    if ((dirs == 1 && direction != "forward" && direction != "reverse") || n.attr_int("hidden_size", hidden) != hidden ||
        w->shape() != Shape{dirs, 4 * hidden, in} || r->shape() != Shape{dirs, 4 * hidden, hidden}) {
      return false;
    }
    const std::pair<const void*, const void*> key{w->raw(), r->raw()};
    const PackedWeights::Entry* known = nullptr;
    if (packed_) {
      auto it = packed_->entries.find(key);
      if (it != packed_->entries.end() && it->second.w.shape() == w->shape() && it->second.r.shape() == r->shape()) {
        known = &it->second;
      }
    }
    Tensor packed = known ? known->packed : pack_lstm_weights(*w, *r);
    if (packed_ && !known) packed_->entries[key] = {*w, *r, packed};
    auto attributes = n.attributes;
    std::erase_if(attributes, [](const auto& a) { return a.first == "hidden_size" || a.first == "input_size"; });
    std::vector<int> inputs = n.inputs;
    inputs[1] = add_constant(n.label + " packed weights", std::move(packed));
    inputs[2] = -1;
    replace(i, lstm_packed_op(), std::move(inputs), {});
    plan_.nodes[i].attributes = std::move(attributes);
    set_int(i, "hidden_size", hidden);
    set_int(i, "input_size", in);
    return true;
  }

  // MatMul(a, b) with an operand made by a Transpose of its last two axes only: the product reads
  // that operand's matrices transposed.
  bool matmul_transposed(size_t i) {
    if (!is(i, "MatMul")) return false;
    std::vector<int> inputs = plan_.nodes[i].inputs;
    bool trans[2] = {false, false};
    std::vector<int> absorbed;
    for (size_t side = 0; side < 2; ++side) {
      const int t = sole_producer(inputs[side], "Transpose");
      if (t < 0) continue;
      const Node& tn = plan_.nodes[static_cast<size_t>(t)];
      const std::vector<int64_t>* perm = tn.attr_ints("perm");
      if (!perm || perm->size() < 2) continue;
      const size_t r = perm->size();
      bool last_two = (*perm)[r - 1] == static_cast<int64_t>(r - 2) && (*perm)[r - 2] == static_cast<int64_t>(r - 1);
      for (size_t d = 0; d + 2 < r; ++d) last_two = last_two && (*perm)[d] == static_cast<int64_t>(d);
      if (!last_two) continue;
      trans[side] = true;
      inputs[side] = tn.inputs[0];
      absorbed.push_back(t);
    }
    if (absorbed.empty()) return false;
    replace(i, matmul_transposed_op(), inputs, absorbed);
    set_int(i, "trans_a", trans[0]);
    set_int(i, "trans_b", trans[1]);
    return true;
  }

  // Div(MatMul(a, b), c) or Mul(MatMul(a, b), c) in either order, c a constant scalar of rank 0
  // (which leaves the product's shape as it is), the MatMul possibly with transposed operands
  // folded in already: the product is scaled by alpha = 1 / c or c (attention scores).
  bool matmul_scaled(size_t i) {
    for (int slot : plan_.nodes[i].inputs) {
      const float c = slot < 0 ? NAN : scale_of(i, slot);
      if (std::isnan(c) || readers_[static_cast<size_t>(slot)] != 1) continue;
      const int p = producer_[static_cast<size_t>(slot)];
      if (p < 0 || dead(static_cast<size_t>(p))) continue;
      const Node& product = plan_.nodes[static_cast<size_t>(p)];
      if (!is(static_cast<size_t>(p), "MatMul") && product.op != &matmul_transposed_op()) continue;
      const bool ta = product.attr_int("trans_a", 0) != 0, tb = product.attr_int("trans_b", 0) != 0;
      const float alpha = product.attr_float("alpha", 1.0f) * c;
      std::vector<int> inputs{product.inputs[0], product.inputs[1]};
      replace(i, matmul_transposed_op(), std::move(inputs), {p});
      set_int(i, "trans_a", ta);
      set_int(i, "trans_b", tb);
      set_float(i, "alpha", alpha);
      return true;
    }
    return false;
  }

  // Softmax over the last axis (operator set 13 on; the default axis) of a MatMul, possibly with
  // transposed operands and a scale folded in already, that only it reads (attention weights):
  // the product normalises each block of its rows while they are in cache.
  bool matmul_softmax(size_t i) {
    if (!is(i, "Softmax") || plan_.nodes[i].opset < 13 || plan_.nodes[i].attr_int("axis", -1) != -1) return false;
    const int slot = plan_.nodes[i].inputs[0];
    if (slot < 0 || readers_[static_cast<size_t>(slot)] != 1) return false;
    const int p = producer_[static_cast<size_t>(slot)];
    if (p < 0 || dead(static_cast<size_t>(p))) return false;
    const Node& product = plan_.nodes[static_cast<size_t>(p)];
    if (!is(static_cast<size_t>(p), "MatMul") && product.op != &matmul_transposed_op()) return false;
    normalised_product(i, static_cast<size_t>(p), {product.inputs[0], product.inputs[1]});
    return true;
  }

  // MatMul(w, v) where w is such a softmax of a product, read by nothing else (attention's
  // weights times its values): one node makes the weights a block of rows at a time and
  // multiplies them by v, its third input, without writing them out.
  bool attention(size_t i) {
    if (!is(i, "MatMul")) return false;
    const int slot = plan_.nodes[i].inputs[0];
    if (slot < 0 || readers_[static_cast<size_t>(slot)] != 1) return false;
    const int p = producer_[static_cast<size_t>(slot)];
    if (p < 0 || dead(static_cast<size_t>(p))) return false;
    const Node& weights = plan_.nodes[static_cast<size_t>(p)];
    if (weights.op != &matmul_transposed_op() || weights.attr_int("softmax", 0) == 0 || weights.inputs.size() != 2) return false;
    normalised_product(i, static_cast<size_t>(p), {weights.inputs[0], weights.inputs[1], plan_.nodes[i].inputs[1]});
    return true;
  }

  // True when node i is a Transpose by `perm`.
  bool transposes_by(size_t i, std::span<const int64_t> perm) const {
    const std::vector<int64_t>* p = is(i, "Transpose") ? plan_.nodes[i].attr_ints("perm") : nullptr;
    return p && std::ranges::equal(*p, perm);
  }

  // Transpose(w, kHeadsFirstPerm) of w = attention as fused above, neither operand of its scores
  // transposed, whose queries and values are Transposes by kHeadsFirstPerm and keys one by
  // kKeysByDepthPerm, each node the only reader of what it follows (the heads of a multi-head
  // attention split off the projections, then put back side by side): one Attention node reads
  // the projections' rows before those Transposes and writes what this one would.
  bool attention_heads(size_t i) {
    if (!transposes_by(i, kHeadsFirstPerm)) return false;
    const int slot = plan_.nodes[i].inputs[0];
    if (slot < 0 || readers_[static_cast<size_t>(slot)] != 1) return false;
    const int p = producer_[static_cast<size_t>(slot)];
    if (p < 0 || dead(static_cast<size_t>(p))) return false;
    const Node& weights = plan_.nodes[static_cast<size_t>(p)];
    if (weights.op != &matmul_transposed_op() || weights.attr_int("softmax", 0) == 0 || weights.inputs.size() != 3 ||
        weights.attr_int("trans_a", 0) != 0 || weights.attr_int("trans_b", 0) != 0) {
      return false;
    }
    std::vector<int> inputs, absorbed{p};
    for (size_t side = 0; side < 3; ++side) {
      const int t = sole_producer(weights.inputs[side], "Transpose");
      if (t < 0 || !transposes_by(static_cast<size_t>(t), side == 1 ? kKeysByDepthPerm : kHeadsFirstPerm)) return false;
      inputs.push_back(plan_.nodes[static_cast<size_t>(t)].inputs[0]);
      absorbed.push_back(t);
    }
    const float alpha = weights.attr_float("alpha", 1.0f);
    std::string label = weights.label;
    replace(i, attention_op(), std::move(inputs), absorbed);
    plan_.nodes[i].label = std::move(label);
    set_float(i, "alpha", alpha);
    return true;
  }

  // Makes node i the product of node p (a MatMul, or one with transposed operands and a scale)
  // with the softmax of its rows, on `inputs`.
  void normalised_product(size_t i, size_t p, std::vector<int> inputs) {
    const Node& product = plan_.nodes[p];
    const bool ta = product.attr_int("trans_a", 0) != 0, tb = product.attr_int("trans_b", 0) != 0;
    const float alpha = product.attr_float("alpha", 1.0f);
    replace(i, matmul_transposed_op(), std::move(inputs), {static_cast<int>(p)});
    set_int(i, "trans_a", ta);
    set_int(i, "trans_b", tb);
    set_float(i, "alpha", alpha);
    set_int(i, "softmax", 1);
  }

  // The constant scalar (rank 0) that node i multiplies the value in `slot` by, as Mul in either
  // order or as Div; NaN when it is none.
  float scale_of(size_t i, int slot) const {
    const bool div = is(i, "Div");
    if (!(div || is(i, "Mul")) || plan_.nodes[i].inputs.size() != 2) return NAN;
    const auto& in = plan_.nodes[i].inputs;
    for (size_t side = 0; side < (div ? 1u : 2u); ++side) {
      if (in[side] != slot) continue;
      const Tensor* t = constant(in[1 - side]);
      const float v = scalar(in[1 - side]);
      if (t && t->rank() == 0 && std::isfinite(v) && v != 0.0f) return div ? 1.0f / v : v;
    }
    return NAN;
  }

  // A MatMul with a bias whose only use is a multiplication (or division) by a constant scalar:
  // the weights and the bias are scaled instead (the half-step residual of a feed-forward block).
  bool biased_product_scaled(size_t i) {
    if (!(is(i, "Mul") || is(i, "Div"))) return false;
    for (int slot : plan_.nodes[i].inputs) {
      if (slot < 0 || readers_[static_cast<size_t>(slot)] != 1) continue;
      const int p = producer_[static_cast<size_t>(slot)];
      if (p < 0 || dead(static_cast<size_t>(p)) || plan_.nodes[static_cast<size_t>(p)].op != &matmul_bias_op()) continue;
      const float c = scale_of(i, slot);
      if (std::isnan(c)) continue;
      const Node& product = plan_.nodes[static_cast<size_t>(p)];
      auto scaled = [&](int from) {
        Tensor t = constant(from)->clone();
        float* v = t.mutable_data<float>();
        for (int64_t k = 0; k < t.size(); ++k) v[k] *= c;
        return t;
      };
      Tensor w = scaled(product.inputs[1]);
      Tensor b = scaled(product.inputs[2]);
      const std::string label = plan_.nodes[i].label;
      const bool packed = product.inputs.size() > 3;  // the scaled weights are packed again
      Tensor panels;
      if (packed) {
        const int64_t k = w.shape()[0], n = w.shape()[1];
        panels = packed_constant(packed_panels_size(k, n));
        pack_panels(w.data<float>(), k, n, packed_start(panels));
      }
      std::vector<int> inputs{product.inputs[0], add_constant(label + " scaled weights", std::move(w)),
                              add_constant(label + " scaled bias", std::move(b))};
      if (packed) inputs.push_back(add_constant(label + " scaled packed weights", std::move(panels)));
      replace(i, matmul_bias_op(), std::move(inputs), {p});
      return true;
    }
    return false;
  }

  // Layer normalisation over the last axis written as primitive nodes:
  // Div(Sub(x, ReduceMean(x)), Sqrt(Add(ReduceMean(Pow(d, 2) or Mul(d, d)), eps))), possibly then
  // multiplied by a constant scale and added to a constant bias; matched at the Div and computed
  // by LayerNormalization at the last node of the chain.
  bool layer_norm(size_t i) {
    if (!is(i, "Div")) return false;
    const int d = plan_.nodes[i].inputs[0];
    const int sub = d >= 0 ? producer_[static_cast<size_t>(d)] : -1;
    const int root = sole_producer(plan_.nodes[i].inputs[1], "Sqrt");
    if (sub < 0 || dead(static_cast<size_t>(sub)) || !is(static_cast<size_t>(sub), "Sub") || root < 0) return false;
    const int x = plan_.nodes[static_cast<size_t>(sub)].inputs[0];
    const int mean = sole_producer(plan_.nodes[static_cast<size_t>(sub)].inputs[1], "ReduceMean");
    if (mean < 0 || plan_.nodes[static_cast<size_t>(mean)].inputs[0] != x || !mean_of_last_axis(static_cast<size_t>(mean))) return false;
    const int shifted = sole_producer(plan_.nodes[static_cast<size_t>(root)].inputs[0], "Add");
    if (shifted < 0) return false;
    const auto& ain = plan_.nodes[static_cast<size_t>(shifted)].inputs;
    const int eps_side = std::isnan(scalar(ain[1])) ? 0 : 1;
    const float eps = scalar(ain[static_cast<size_t>(eps_side)]);
    const int var = sole_producer(ain[static_cast<size_t>(1 - eps_side)], "ReduceMean");
    if (std::isnan(eps) || var < 0 || !mean_of_last_axis(static_cast<size_t>(var))) return false;
    const int sq_slot = plan_.nodes[static_cast<size_t>(var)].inputs[0];
    if (sq_slot < 0 || readers_[static_cast<size_t>(sq_slot)] != 1) return false;
    const int sq = producer_[static_cast<size_t>(sq_slot)];
    if (sq < 0 || dead(static_cast<size_t>(sq))) return false;
    const auto& qin = plan_.nodes[static_cast<size_t>(sq)].inputs;
    int square_reads = 0;
    if (is(static_cast<size_t>(sq), "Pow") && qin[0] == d && scalar(qin[1]) == 2.0f) square_reads = 1;
    if (is(static_cast<size_t>(sq), "Mul") && qin[0] == d && qin[1] == d) square_reads = 2;
    // The deviations are read by the square and the division only.
    if (square_reads == 0 || readers_[static_cast<size_t>(d)] != square_reads + 1) return false;
    std::vector<int> absorbed{sub, mean, sq, var, shifted, root};
    // A constant scale, then a constant bias, each the only reader of what it follows.
    size_t last = i;
    int scale = -1, bias = -1;
    auto constant_operand = [&](int node, std::string_view op, int from) {
      if (node < 0 || dead(static_cast<size_t>(node)) || !is(static_cast<size_t>(node), op)) return -1;
      const auto& in = plan_.nodes[static_cast<size_t>(node)].inputs;
      if (in.size() != 2) return -1;
      const int other = in[0] == from ? in[1] : in[0];
      const Tensor* c = constant(other);
      return c && c->type() == ElementType::Float && c->rank() <= 1 ? other : -1;
    };
    if (const int m = sole_reader(plan_.nodes[i].outputs[0]); (scale = constant_operand(m, "Mul", plan_.nodes[i].outputs[0])) >= 0) {
      absorbed.push_back(static_cast<int>(last));
      last = static_cast<size_t>(m);
      if (const int a = sole_reader(plan_.nodes[last].outputs[0]); (bias = constant_operand(a, "Add", plan_.nodes[last].outputs[0])) >= 0) {
        absorbed.push_back(static_cast<int>(last));
        last = static_cast<size_t>(a);
      }
    }
    if (scale < 0) scale = add_constant(plan_.nodes[i].label + " unit scale", Tensor::from<float>({1.0f}, {1}));
    std::vector<int> inputs{x, scale};
    if (bias >= 0) inputs.push_back(bias);
    replace(last, layer_norm_op(), inputs, absorbed);
    set_int(last, "axis", -1);
    set_float(last, "epsilon", eps);
    return true;
  }

  // An activation (Relu, Sigmoid, Tanh, or a fused SiLU or GELU) whose input is the only use of a
  // Conv or of a MatMul with a bias: that node applies it.
  bool producer_activation(size_t i) {
    const Node& n = plan_.nodes[i];
    Activation act = Activation::None;
    if (is(i, "Relu")) act = Activation::Relu;
    else if (is(i, "Sigmoid")) act = Activation::Sigmoid;
    else if (is(i, "Tanh")) act = Activation::Tanh;
    else if (n.op == &silu_op()) act = Activation::Silu;
    else if (n.op == &gelu_op()) act = Activation::GeluErf;
    else if (n.op == &gelu_tanh_op()) act = Activation::GeluTanh;
    if (act == Activation::None || n.inputs.size() != 1) return false;
    const int slot = n.inputs[0];
    if (const int p = slot >= 0 && readers_[static_cast<size_t>(slot)] == 1 ? producer_[static_cast<size_t>(slot)] : -1;
        p >= 0 && !dead(static_cast<size_t>(p)) && plan_.nodes[static_cast<size_t>(p)].op == &matmul_bias_op() &&
        plan_.nodes[static_cast<size_t>(p)].attr_int("activation", 0) == 0) {
      std::string label = plan_.nodes[static_cast<size_t>(p)].label;
      replace(i, matmul_bias_op(), plan_.nodes[static_cast<size_t>(p)].inputs, {p});
      plan_.nodes[i].label = std::move(label);
      set_int(i, "activation", static_cast<int64_t>(act));
      return true;
    }
    const int c = sole_producer(slot, "Conv");
    if (c < 0) return false;
    // The convolution's attributes, and its label: what can fail is the convolution.
    auto attributes = plan_.nodes[static_cast<size_t>(c)].attributes;
    std::string label = plan_.nodes[static_cast<size_t>(c)].label;
    replace(i, conv_activation_op(), plan_.nodes[static_cast<size_t>(c)].inputs, {c});
    plan_.nodes[i].attributes = std::move(attributes);
    plan_.nodes[i].label = std::move(label);
    set_int(i, "activation", static_cast<int64_t>(act));
    return true;
  }

  // A 1-D Conv of one input channel, one group, no dilation and no bias whose constant filters,
  // for a frame of n, are w(t) cos(2 pi k t / n) for each one-sided bin k, then -w(t) sin(...) (or
  // +) for each: computed as the transforms of the windowed frames in double precision (a float
  // product over such long filters rounds away the weak bins), the window w its first filter.
  bool fourier_conv(size_t i) {
    if (!is(i, "Conv")) return false;
    const Node& n = plan_.nodes[i];
    const Tensor* w = constant(n.inputs[1]);
    if ((n.inputs.size() > 2 && n.inputs[2] >= 0) || !w || w->type() != ElementType::Float || w->rank() != 3 ||
        w->shape()[1] != 1 || n.attr_int("group", 1) != 1) {
      return false;
    }
    if (const auto* d = n.attr_ints("dilations"); d && (d->size() != 1 || (*d)[0] != 1)) return false;
    const int64_t len = w->shape()[2], bins = len / 2 + 1;
    if (len < 2 || w->shape()[0] != 2 * bins) return false;
    const float* v = w->data<float>();  // row k at v + k * len; row 0 is the window
    double scale = 0.0;
    for (int64_t t = 0; t < len; ++t) scale = std::max(scale, std::abs(static_cast<double>(v[t])));
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    // Float filters carry two roundings (of the cosine or sine, then of its product by the window).
    const double tol = 2e-6 * scale;
    std::vector<double> cosine(static_cast<size_t>(len)), sine(static_cast<size_t>(len));
    for (int64_t j = 0; j < len; ++j) {
      const double angle = 2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(len);
      cosine[static_cast<size_t>(j)] = std::cos(angle);
      sine[static_cast<size_t>(j)] = std::sin(angle);
    }
    auto matches = [&](double sign) {
      for (int64_t k = 0; k < bins; ++k) {
        for (int64_t t = 0; t < len; ++t) {
          const auto j = static_cast<size_t>(k * t % len);
          const double win = v[t];
          if (std::abs(v[k * len + t] - win * cosine[j]) > tol || std::abs(v[(bins + k) * len + t] + sign * win * sine[j]) > tol) {
            return false;
          }
        }
      }
      return true;
    };
    const int64_t sign = matches(1.0) ? 1 : matches(-1.0) ? -1 : 0;
    if (sign == 0) return false;
    Tensor window = Tensor::from(std::span<const float>(v, static_cast<size_t>(len)), {len});
    auto attributes = n.attributes;
    const int x = n.inputs[0];
    const int slot = add_constant(n.label + " window", std::move(window));
    replace(i, fourier_conv_op(), {x, slot}, {});
    plan_.nodes[i].attributes = std::move(attributes);
    set_int(i, "sine", sign);
    return true;
  }

  // Add(Transpose(c, perm 0 2 1), constant) in either order, where c is a Conv or a convolution
  // with its activation and each node is the only reader of what it follows: computed by the
  // convolution, the constant its fourth input.
  bool conv_transposed_sum(size_t i) {
    if (!is(i, "Add") || plan_.nodes[i].inputs.size() != 2) return false;
    for (int side = 0; side < 2; ++side) {
      const int addend = plan_.nodes[i].inputs[static_cast<size_t>(1 - side)];
      const Tensor* a = constant(addend);
      const int t = sole_producer(plan_.nodes[i].inputs[static_cast<size_t>(side)], "Transpose");
      if (!a || a->type() != ElementType::Float || t < 0) continue;
      const Node& transpose = plan_.nodes[static_cast<size_t>(t)];
      const std::vector<int64_t>* perm = transpose.attr_ints("perm");
      if (!perm || *perm != std::vector<int64_t>{0, 2, 1}) continue;
      const int slot = transpose.inputs[0];
      const int c = slot >= 0 && readers_[static_cast<size_t>(slot)] == 1 ? producer_[static_cast<size_t>(slot)] : -1;
      if (c < 0 || dead(static_cast<size_t>(c))) continue;
      const Node& conv = plan_.nodes[static_cast<size_t>(c)];
      if (!(conv.op == &conv_activation_op() && conv.inputs.size() <= 3) && !is(static_cast<size_t>(c), "Conv")) continue;
      auto attributes = conv.attributes;
      std::string label = conv.label;
      std::vector<int> inputs = conv.inputs;
      inputs.resize(3, -1);  // an absent bias
      inputs.push_back(addend);
      replace(i, conv_activation_op(), std::move(inputs), {c, t});
      plan_.nodes[i].attributes = std::move(attributes);
      plan_.nodes[i].label = std::move(label);
      return true;
    }
    return false;
  }

  // Conv (or a convolution with its activation) of LeakyRelu(x), the convolution the leaky ReLU's
  // only reader: the convolution reads x and applies the leaky ReLU ("input_alpha": its alpha).
  bool leaky_image(size_t i) {
    Node& conv = plan_.nodes[i];
    if ((!is(i, "Conv") && conv.op != &conv_activation_op()) || conv.inputs.empty() || conv.attr("input_alpha")) return false;
    const int l = sole_producer(conv.inputs[0], "LeakyRelu");
    if (l < 0) return false;
    const Node& leaky = plan_.nodes[static_cast<size_t>(l)];
    if (leaky.inputs.size() != 1 || leaky.inputs[0] < 0) return false;
    --readers_[static_cast<size_t>(conv.inputs[0])];
    conv.inputs[0] = leaky.inputs[0];  // read by the convolution instead of the leaky ReLU: as many readers
    set_float(i, "input_alpha", leaky.attr_float("alpha", 0.01f));
    removed_[static_cast<size_t>(l)] = true;
    return true;
  }

  // Add(c, v) in either order, c a Conv or a convolution with its activation (and no addend of
  // its own) whose only reader is the sum: the convolution with v as its fifth input, added to
  // the result (a v of another type than float fails when it runs).
  bool conv_sum(size_t i) {
    if (!is(i, "Add") || plan_.nodes[i].inputs.size() != 2) return false;
    for (int side = 0; side < 2; ++side) {
      const int slot = plan_.nodes[i].inputs[static_cast<size_t>(side)];
      const int other = plan_.nodes[i].inputs[static_cast<size_t>(1 - side)];
      const int c = slot >= 0 && readers_[static_cast<size_t>(slot)] == 1 ? producer_[static_cast<size_t>(slot)] : -1;
      if (c < 0 || dead(static_cast<size_t>(c)) || other < 0 || other == slot) continue;
      // A constant of another type stays an Add, which the type checks refuse when the session is made.
      if (const Tensor* v = constant(other); v && v->type() != ElementType::Float) continue;
      const Node& conv = plan_.nodes[static_cast<size_t>(c)];
      if (!(conv.op == &conv_activation_op() && conv.inputs.size() <= 3) && !is(static_cast<size_t>(c), "Conv")) continue;
      auto attributes = conv.attributes;
      std::string label = conv.label;
      std::vector<int> inputs = conv.inputs;
      inputs.resize(4, -1);  // an absent bias and transposed addend
      inputs.push_back(other);
      replace(i, conv_activation_op(), std::move(inputs), {c});
      plan_.nodes[i].attributes = std::move(attributes);
      plan_.nodes[i].label = std::move(label);
      return true;
    }
    return false;
  }

  // The single integer of a constant slot (int64 or int32), or nothing.
  std::optional<int64_t> int_scalar(int slot) const {
    const Tensor* t = constant(slot);
    if (!t || t->size() != 1) return std::nullopt;
    if (t->type() == ElementType::Int64) return t->data<int64_t>()[0];
    if (t->type() == ElementType::Int32) return t->data<int32_t>()[0];
    return std::nullopt;
  }

  // Add(Pow(Slice(x), 2) or Mul(s, s), the same of a second Slice of x) in either order, each
  // Slice of one axis with constant bounds and step 1, each node the only reader of what it
  // follows: the squares are summed in one pass over x.
  bool slice_squares_sum(size_t i) {
    if (!is(i, "Add") || plan_.nodes[i].inputs.size() != 2) return false;
    std::vector<int> absorbed;
    int x = -1;
    int64_t axis = 0, bounds[4] = {0, 0, 0, 0};
    for (int side = 0; side < 2; ++side) {
      const int slot = plan_.nodes[i].inputs[static_cast<size_t>(side)];
      int sliced = -1, square = sole_producer(slot, "Pow");
      if (square >= 0) {
        const auto& in = plan_.nodes[static_cast<size_t>(square)].inputs;
        const Tensor* e = constant(in[1]);
        if (!e || e->rank() > 1 || scalar(in[1]) != 2.0f) return false;  // a wider exponent would broadcast
        sliced = sole_producer(in[0], "Slice");
      } else if ((square = sole_producer(slot, "Mul")) >= 0) {
        const auto& in = plan_.nodes[static_cast<size_t>(square)].inputs;
        const int p = in[0] >= 0 ? producer_[static_cast<size_t>(in[0])] : -1;
        if (in[0] != in[1] || readers_[static_cast<size_t>(in[0])] != 2 || p < 0 || dead(static_cast<size_t>(p)) ||
            !is(static_cast<size_t>(p), "Slice")) {
          return false;
        }
        sliced = p;
      }
      if (sliced < 0) return false;
      const auto& in = plan_.nodes[static_cast<size_t>(sliced)].inputs;
      if (in.size() < 3) return false;  // the bounds as attributes (before opset 10)
      const auto start = int_scalar(in[1]), end = int_scalar(in[2]);
      const auto ax = in.size() > 3 && in[3] >= 0 ? int_scalar(in[3]) : std::optional<int64_t>(0);
      const auto step = in.size() > 4 && in[4] >= 0 ? int_scalar(in[4]) : std::optional<int64_t>(1);
      if (!start || !end || !ax || step != 1 || (side == 1 && (in[0] != x || *ax != axis))) return false;
      x = in[0];
      axis = *ax;
      bounds[2 * side] = *start;
      bounds[2 * side + 1] = *end;
      absorbed.push_back(square);
      absorbed.push_back(sliced);
    }
    replace(i, slice_squares_sum_op(), {x}, absorbed);
    set_int(i, "axis", axis);
    set_int(i, "start_a", bounds[0]);
    set_int(i, "end_a", bounds[1]);
    set_int(i, "start_b", bounds[2]);
    set_int(i, "end_b", bounds[3]);
    return true;
  }

  void set_int(size_t i, const char* key, int64_t v) {
    Attribute a;
    a.kind = Attribute::Kind::Int;
    a.i = v;
    plan_.nodes[i].attributes.emplace_back(key, std::move(a));
  }

  void set_float(size_t i, const char* key, float v) {
    Attribute a;
    a.kind = Attribute::Kind::Float;
    a.f = v;
    plan_.nodes[i].attributes.emplace_back(key, std::move(a));
  }

  Plan& plan_;
  std::unordered_map<int, const Tensor*> constants_;
  std::vector<int> readers_;
  std::vector<int> producer_;
  std::vector<int> reader_;  // the last node reading each slot
  std::vector<bool> removed_;
  PackedWeights* packed_;
  bool prepack_;
  // The packed copies of constant weights by (weights slot, transposed, scale).
  std::map<std::tuple<int, bool, float>, int> packed_slots_;
};

}  // namespace

void fuse(Plan& plan, PackedWeights* packed, bool prepack) { Fuser(plan, packed, prepack).run(); }

}  // namespace vonnx::detail

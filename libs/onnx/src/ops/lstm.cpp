// LSTM: forward, reverse and bidirectional long short-term memory with optional biases, sequence
// lengths, initial states and peepholes; input projections in one matrix product per direction, or
// with constant weights packed at load, both products of a one-entry step in one pass; and
// DynamicQuantizeLSTM, the same with 8-bit weights and products.
#include <array>
#include <cmath>
#include <functional>

#include "../fuse.h"
#include "gemm.h"
#include "integer_gemm.h"
#include "matvec.h"
#include "tensor/vec.h"
#include "util.h"

namespace vonnx::detail {
namespace {

// An activation applied in place to n contiguous floats.
using ActivationFn = std::function<void(float* x, int64_t n)>;

template <class F> ActivationFn elementwise(F f) {
  return [f](float* x, int64_t n) {
    for (int64_t i = 0; i < n; ++i) x[i] = f(x[i]);
  };
}

Result<ActivationFn> activation(const std::string& name, float alpha, float beta) {
  if (name == "Sigmoid") return ActivationFn([](float* x, int64_t n) { vt::map_f32(vt::VecFn::Sigmoid, x, x, n); });
  if (name == "Tanh") return ActivationFn([](float* x, int64_t n) { vt::map_f32(vt::VecFn::Tanh, x, x, n); });
  if (name == "Relu") return elementwise([](float v) { return v > 0 ? v : 0.0f; });
  if (name == "HardSigmoid") return elementwise([=](float v) { return std::clamp(alpha * v + beta, 0.0f, 1.0f); });
  if (name == "LeakyRelu") return elementwise([=](float v) { return v >= 0 ? v : alpha * v; });
  if (name == "Softsign") return elementwise([](float v) { return v / (1.0f + std::fabs(v)); });
  if (name == "Softplus") return elementwise([](float v) { return std::log1p(std::exp(v)); });
  return fail("unsupported activation '" + name + "'");
}

// Moves [a, b, c] to [b, a, c].
std::vector<float> swap_leading(const float* src, int64_t a, int64_t b, int64_t c) {
  std::vector<float> out(static_cast<size_t>(a * b * c));
  for (int64_t i = 0; i < a; ++i) {
    for (int64_t j = 0; j < b; ++j) std::copy_n(src + (i * b + j) * c, c, out.data() + (j * a + i) * c);
  }
  return out;
}

// 8-bit weights of one product, [dirs, depth, 4 * hidden] (each column a gate's row), with their
// zero points taken off, and their scales per direction or per direction and column.
struct QuantizedWeights {
  std::vector<int16_t> values;
  std::vector<float> scale;
  int64_t depth = 0, columns = 0;
  bool per_column = false;

  std::vector<std::vector<int16_t>> packed;  // each direction's values packed for integer_gemm_packed
  const int16_t* direction(int64_t d) const { return values.data() + d * depth * columns; }
  const int16_t* packed_direction(int64_t d) const { return packed[static_cast<size_t>(d)].data(); }
  float scale_of(int64_t d, int64_t j) const { return scale[static_cast<size_t>(per_column ? d * columns + j : d)]; }
};

// rows x depth floats times one direction's 8-bit weights: the floats are quantised to 8 bits
// as one block (the range of DynamicQuantizeLinear: 0 included, 255 steps, zero point rounded),
// multiplied exactly in integers (the weights packed once a call), and the sums scaled back into
// out [rows, columns].
void quantized_product(const float* a, int64_t rows, const QuantizedWeights& q, int64_t d, float* out) {
  const int64_t depth = q.depth, columns = q.columns, stride = integer_row_stride(depth);
  float lo = 0.0f, hi = 0.0f;
  for (int64_t i = 0; i < rows * depth; ++i) {
    lo = std::min(lo, a[i]);
    hi = std::max(hi, a[i]);
  }
  const float scale = hi == lo ? 1.0f : (hi - lo) / 255.0f;
  const float zero = std::clamp(std::nearbyint(-lo / scale), 0.0f, 255.0f);
  std::vector<int16_t> qa(static_cast<size_t>(rows * stride), 0);
  std::vector<int32_t> acc(static_cast<size_t>(rows * columns));
  for (int64_t i = 0; i < rows; ++i) {
    for (int64_t p = 0; p < depth; ++p) {
      const float v = std::clamp(std::nearbyint(a[i * depth + p] / scale) + zero, 0.0f, 255.0f);
      qa[static_cast<size_t>(i * stride + p)] = static_cast<int16_t>(static_cast<int32_t>(v) - static_cast<int32_t>(zero));
    }
  }
  integer_gemm_packed(rows, columns, depth, qa.data(), q.packed_direction(d), acc.data(), columns);
  for (int64_t i = 0; i < rows; ++i) {
    for (int64_t j = 0; j < columns; ++j) {
      out[i * columns + j] = static_cast<float>(acc[static_cast<size_t>(i * columns + j)]) * (scale * q.scale_of(d, j));
    }
  }
}

// The weights of every direction: W and R as given, or packed side by side (row j: W's row j, then
// R's) for one pass of matvec_packed over both, or in 8 bits (both products then quantise their
// other operand as they go).
struct Weights {
  int64_t in = 0, hidden = 0;
  const float* w = nullptr;       // [dirs, 4 * hidden, in]
  const float* r = nullptr;       // [dirs, 4 * hidden, hidden]
  const float* packed = nullptr;  // packed_rows_size(4 * hidden, in + hidden) floats per direction
  const QuantizedWeights* qw = nullptr;
  const QuantizedWeights* qr = nullptr;
};

// The activations f, g and h of every direction: the "activations" attribute's, or Sigmoid, Tanh, Tanh.
Result<std::vector<ActivationFn>> gate_activations(const KernelContext& ctx, int64_t dirs) {
  std::vector<std::string> act_names;
  if (const Attribute* a = ctx.node.attr("activations")) act_names = a->strings;
  const auto* alphas = ctx.node.attr_floats("activation_alpha");
  const auto* betas = ctx.node.attr_floats("activation_beta");
  std::vector<ActivationFn> acts;
  for (int64_t i = 0; i < 3 * dirs; ++i) {
    const auto k = static_cast<size_t>(i);
    const std::string name = k < act_names.size() ? act_names[k] : (i % 3 == 0 ? "Sigmoid" : "Tanh");
    const float alpha = alphas && k < alphas->size() ? (*alphas)[k] : 0.01f;
    const float beta = betas && k < betas->size() ? (*betas)[k] : 0.0f;
    auto f = activation(name, alpha, beta);
    if (!f) return std::unexpected(f.error());
    acts.push_back(std::move(*f));
  }
  return acts;
}

// Y [seq, dirs, batch, hidden] and the last states [dirs, batch, hidden] into the outputs, batch
// first when `layout`.
void write_outputs(KernelContext& ctx, bool layout, std::array<int64_t, 4> dims, const std::vector<float>& y,
                   const std::vector<float>& yh, const std::vector<float>& yc) {
  const auto [seq, dirs, batch, hidden] = dims;
  if (ctx.output_count() > 0) {
    if (layout) {  // [seq, dirs, batch, hidden] -> [batch, seq, dirs, hidden]
      std::vector<float> t(y.size());
      for (int64_t s = 0; s < seq; ++s)
        for (int64_t d = 0; d < dirs; ++d)
          for (int64_t b = 0; b < batch; ++b)
            std::copy_n(y.data() + ((s * dirs + d) * batch + b) * hidden, hidden, t.data() + ((b * seq + s) * dirs + d) * hidden);
      ctx.out[0] = Tensor::from(t, {batch, seq, dirs, hidden});
    } else {
      ctx.out[0] = Tensor::from(y, {seq, dirs, batch, hidden});
    }
  }
  auto state = [&](const std::vector<float>& v) {
    return layout ? Tensor::from(swap_leading(v.data(), dirs, batch, hidden), {batch, dirs, hidden})
                  : Tensor::from(v, {dirs, batch, hidden});
  };
  if (ctx.output_count() > 1) ctx.out[1] = state(yh);
  if (ctx.output_count() > 2) ctx.out[2] = state(yc);
}

// How the gates of a step are formed: the clip (0 for none), the coupled input and forget gates,
// the peepholes (or null).
struct StepForm {
  float clip;
  bool input_forget;
  const float* pd;
};

// One step of one sequence entry: the gates' pre-activations gt (i, o, f, c) activated, the cell
// state cb and the hidden state hb updated; cell_act holds hidden floats of scratch.
void cell_step(std::array<const ActivationFn*, 3> fgh, const StepForm& form, int64_t hidden, float* gt, float* cb,
               float* hb, float* cell_act) {
  const ActivationFn& f = *fgh[0];
  const ActivationFn& g = *fgh[1];
  const ActivationFn& hact = *fgh[2];
  const float clip = form.clip;
  const bool input_forget = form.input_forget;
  const float* pd = form.pd;
  const int64_t g4 = 4 * hidden;
  float* it = gt;
  float* ot = gt + hidden;
  float* ft = gt + 2 * hidden;
  float* ct = gt + 3 * hidden;
  if (clip > 0) {
    for (int64_t j = 0; j < g4; ++j) gt[j] = std::clamp(gt[j], -clip, clip);
  }
  if (pd) {
    for (int64_t j = 0; j < hidden; ++j) {
      it[j] += pd[j] * cb[j];
      ft[j] += pd[2 * hidden + j] * cb[j];
    }
  }
  // Without peepholes or a coupled forget gate, i, o and f activate in one pass.
  const bool together = !pd && !input_forget;
  f(it, together ? 3 * hidden : hidden);
  if (input_forget) {
    for (int64_t j = 0; j < hidden; ++j) ft[j] = 1.0f - it[j];
  } else if (!together) {
    f(ft, hidden);
  }
  g(ct, hidden);
  for (int64_t j = 0; j < hidden; ++j) cb[j] = ft[j] * cb[j] + it[j] * ct[j];
  if (pd) {
    for (int64_t j = 0; j < hidden; ++j) ot[j] += pd[hidden + j] * cb[j];
  }
  if (!together) f(ot, hidden);
  std::copy_n(cb, hidden, cell_act);
  hact(cell_act, hidden);
  for (int64_t j = 0; j < hidden; ++j) hb[j] = ot[j] * cell_act[j];
}

// An LSTM on `weights`; the other inputs at their places in the operator's list (B at 3).
Status run_lstm(KernelContext& ctx, const Weights& weights) {
  const Tensor& x = *ctx.in[0];
  const bool quantized = weights.qw != nullptr;
  for (size_t k = 0; k < std::min<size_t>(ctx.in.size(), 8); ++k) {
    const Tensor* t = ctx.in[k];
    if (t && k != 4 && !(quantized && (k == 1 || k == 2)) && t->type() != ElementType::Float) return fail("LSTM needs float tensors");
  }
  const int64_t layout = ctx.node.attr_int("layout", 0);
  const std::string direction = ctx.node.attr_string("direction", "forward");
  const int64_t dirs = direction == "bidirectional" ? 2 : 1;
  if (direction != "forward" && direction != "reverse" && direction != "bidirectional") {
    return fail("unknown direction '" + direction + "'");
  }
  if (x.rank() != 3) return fail("X must be 3-D");
  const int64_t seq = layout ? x.shape()[1] : x.shape()[0];
  const int64_t batch = layout ? x.shape()[0] : x.shape()[1];
  const int64_t in = weights.in;
  const int64_t hidden = weights.hidden;
  const int64_t g4 = 4 * hidden;
  if (x.shape()[2] != in) return fail("X " + shape_text(x.shape()) + " does not match the input size " + std::to_string(in));
  const Tensor* bias = ctx.input(3);
  const Tensor* lens = ctx.input(4);
  const Tensor* h0 = ctx.input(5);
  const Tensor* c0 = ctx.input(6);
  const Tensor* peep = ctx.input(7);
  if (bias && bias->shape() != Shape{dirs, 2 * g4}) return fail("B has shape " + shape_text(bias->shape()));
  if (peep && peep->shape() != Shape{dirs, 3 * hidden}) return fail("P has shape " + shape_text(peep->shape()));
  const Shape state_shape = layout ? Shape{batch, dirs, hidden} : Shape{dirs, batch, hidden};
  for (const Tensor* s : {h0, c0}) {
    if (s && s->shape() != state_shape) return fail("initial state has shape " + shape_text(s->shape()));
  }
  std::vector<int64_t> seq_lens(static_cast<size_t>(batch), seq);
  if (lens) {
    auto v = int_values(*lens);
    if (!v) return std::unexpected(v.error());
    if (static_cast<int64_t>(v->size()) != batch) return fail("sequence_lens does not match the batch");
    for (int64_t l : *v) {
      if (l < 0 || l > seq) return fail("sequence length " + std::to_string(l) + " is out of range");
    }
    seq_lens = std::move(*v);
  }
  auto activations = gate_activations(ctx, dirs);
  if (!activations) return std::unexpected(activations.error());
  const std::vector<ActivationFn>& acts = *activations;
  const float clip = ctx.node.attr_float("clip", 0.0f);
  const bool input_forget = ctx.node.attr_int("input_forget", 0) != 0;

  // Sequence-major input [seq, batch, in].
  std::vector<float> swapped;
  if (layout) swapped = swap_leading(x.data<float>(), batch, seq, in);
  const float* xs = layout ? swapped.data() : x.data<float>();
  std::vector<float> y(static_cast<size_t>(seq * dirs * batch * hidden), 0.0f);  // [seq, dirs, batch, hidden]
  std::vector<float> yh(static_cast<size_t>(dirs * batch * hidden), 0.0f);
  std::vector<float> yc(yh.size(), 0.0f);
  // One step of one entry (batch 1, one time step) sums both products and the biases in a single
  // pass of matrix-vector products; otherwise the inputs are projected for every step at once.
  const bool single = seq * batch == 1 && !quantized;
  std::vector<float> proj(single ? 0 : static_cast<size_t>(seq * batch * g4));
  std::vector<float> gates(static_cast<size_t>(batch * g4));
  std::vector<float> bias_sum(bias ? static_cast<size_t>(g4) : 0);
  std::vector<float> cell_act(static_cast<size_t>(hidden));
  const int64_t depth = in + hidden;
  std::vector<float> xh(weights.packed && single ? static_cast<size_t>(depth) : 0);  // x, then h
  std::vector<float> unpacked_w, unpacked_r;  // one direction's W and R for the products of many rows
  for (int64_t d = 0; d < dirs; ++d) {
    const bool reverse = direction == "reverse" || d == 1;
    const float* packed = weights.packed ? weights.packed + d * packed_rows_size(g4, depth) : nullptr;
    const float* wd = weights.w ? weights.w + d * g4 * in : nullptr;
    const float* rd = weights.r ? weights.r + d * g4 * hidden : nullptr;
    if (packed && !single) {
      unpacked_w.resize(static_cast<size_t>(g4 * in));
      unpacked_r.resize(static_cast<size_t>(g4 * hidden));
      unpack_rows(g4, depth, packed, 0, in, unpacked_w.data());
      unpack_rows(g4, depth, packed, in, hidden, unpacked_r.data());
      wd = unpacked_w.data();
      rd = unpacked_r.data();
    }
    if (bias) {
      const float* bd = bias->data<float>() + d * 2 * g4;
      for (int64_t j = 0; j < g4; ++j) bias_sum[static_cast<size_t>(j)] = bd[j] + bd[g4 + j];
    }
    if (quantized) {
      quantized_product(xs, seq * batch, *weights.qw, d, proj.data());
    } else if (!single) {
      sgemm(false, true, seq * batch, g4, in, 1.0f, xs, in, wd, in, 0.0f, proj.data(), g4);
    }
    if (!single) {
      if (bias) {
        for (int64_t i = 0; i < seq * batch; ++i) {
          for (int64_t j = 0; j < g4; ++j) proj[static_cast<size_t>(i * g4 + j)] += bias_sum[static_cast<size_t>(j)];
        }
      }
    }
    std::vector<float> h(static_cast<size_t>(batch * hidden), 0.0f), c(h.size(), 0.0f);
    auto load_state = [&](const Tensor* s, std::vector<float>& dst) {
      if (!s) return;
      for (int64_t b = 0; b < batch; ++b) {
        const int64_t off = layout ? (b * dirs + d) * hidden : (d * batch + b) * hidden;
        std::copy_n(s->data<float>() + off, hidden, dst.data() + b * hidden);
      }
    };
    load_state(h0, h);
    load_state(c0, c);
    const float* pd = peep ? peep->data<float>() + d * 3 * hidden : nullptr;
    const ActivationFn& f = acts[static_cast<size_t>(3 * d)];
    const ActivationFn& g = acts[static_cast<size_t>(3 * d + 1)];
    const ActivationFn& hact = acts[static_cast<size_t>(3 * d + 2)];
    for (int64_t step = 0; step < seq; ++step) {
      // The gates' pre-activations of every entry still running, in the order i, o, f, c.
      if (single && packed) {
        std::copy_n(xs, in, xh.data());
        std::copy_n(h.data(), hidden, xh.data() + in);
        matvec_packed(g4, depth, packed, xh.data(), bias ? bias_sum.data() : nullptr, gates.data());
      } else if (single) {
        const MatvecTerm terms[] = {{wd, in, in, xs}, {rd, hidden, hidden, h.data()}};
        matvec(g4, terms, bias ? bias_sum.data() : nullptr, gates.data());
      } else if (quantized) {
        quantized_product(h.data(), batch, *weights.qr, d, gates.data());
      } else if (batch == 1) {
        if (step >= seq_lens[0]) break;
        const int64_t t = reverse ? seq_lens[0] - 1 - step : step;
        const MatvecTerm term{rd, hidden, hidden, h.data()};
        matvec(g4, {&term, 1}, proj.data() + t * g4, gates.data());
      } else {
        sgemm(false, true, batch, g4, hidden, 1.0f, h.data(), hidden, rd, hidden, 0.0f, gates.data(), g4);
      }
      for (int64_t b = 0; b < batch; ++b) {
        const int64_t len = seq_lens[static_cast<size_t>(b)];
        if (step >= len) continue;
        const int64_t t = reverse ? len - 1 - step : step;
        float* gt = gates.data() + b * g4;
        if (!single && (batch > 1 || quantized)) {
          const float* pt = proj.data() + (t * batch + b) * g4;
          for (int64_t j = 0; j < g4; ++j) gt[j] += pt[j];
        }
        float* hb = h.data() + b * hidden;
        cell_step({&f, &g, &hact}, {clip, input_forget, pd}, hidden, gt, c.data() + b * hidden, hb, cell_act.data());
        std::copy_n(hb, hidden, y.data() + ((t * dirs + d) * batch + b) * hidden);
      }
    }
    for (int64_t b = 0; b < batch; ++b) {
      std::copy_n(h.data() + b * hidden, hidden, yh.data() + (d * batch + b) * hidden);
      std::copy_n(c.data() + b * hidden, hidden, yc.data() + (d * batch + b) * hidden);
    }
  }
  write_outputs(ctx, layout != 0, {seq, dirs, batch, hidden}, y, yh, yc);
  return {};
}

Status lstm(KernelContext& ctx) {
  const Tensor& w = *ctx.in[1];
  const Tensor& r = *ctx.in[2];
  if (w.type() != ElementType::Float || r.type() != ElementType::Float) return fail("LSTM needs float tensors");
  if (w.rank() != 3 || r.rank() != 3) return fail("W and R must be 3-D");
  const int64_t hidden = r.shape()[2];
  if (ctx.node.attr_int("hidden_size", hidden) != hidden) return fail("hidden_size does not match R " + shape_text(r.shape()));
  const int64_t dirs = ctx.node.attr_string("direction", "forward") == "bidirectional" ? 2 : 1;
  const int64_t in = w.shape()[2];
  if (w.shape() != Shape{dirs, 4 * hidden, in} || r.shape() != Shape{dirs, 4 * hidden, hidden}) {
    return fail("W " + shape_text(w.shape()) + " and R " + shape_text(r.shape()) + " do not match");
  }
  return run_lstm(ctx, {in, hidden, w.data<float>(), r.data<float>(), nullptr});
}

// Input 1: the constant weights of every direction packed (pack_lstm_weights), input 2 absent.
Status lstm_packed(KernelContext& ctx) {
  const int64_t in = ctx.node.attr_int("input_size", 0), hidden = ctx.node.attr_int("hidden_size", 0);
  return run_lstm(ctx, {in, hidden, nullptr, nullptr, packed_start(*ctx.in[1])});
}

// One of DynamicQuantizeLSTM's 8-bit weights [dirs, depth, 4 * hidden] with its scale and zero
// point (inputs at `scale_at` and `scale_at` + 1; one value per direction, or per direction and column).
Result<QuantizedWeights> quantized_weights(const KernelContext& ctx, size_t at, size_t scale_at, int64_t dirs, int64_t g4) {
  const Tensor& w = *ctx.in[at];
  const Tensor* scale = ctx.input(scale_at);
  const Tensor* zero = ctx.input(scale_at + 1);
  if (w.type() != ElementType::Int8 && w.type() != ElementType::UInt8) return fail("quantised weights must be int8 or uint8");
  if (w.rank() != 3 || w.shape()[0] != dirs || w.shape()[2] != g4) return fail("quantised weights have shape " + shape_text(w.shape()));
  if (!scale || scale->type() != ElementType::Float) return fail("quantised weights need a float scale");
  QuantizedWeights q;
  q.depth = w.shape()[1];
  q.columns = g4;
  q.per_column = scale->size() == dirs * g4;
  if (!q.per_column && scale->size() != dirs) return fail("the weights' scale has shape " + shape_text(scale->shape()));
  if (zero && (zero->type() != w.type() || zero->size() != scale->size())) return fail("the weights' zero point does not match its scale");
  q.scale.assign(scale->data<float>(), scale->data<float>() + scale->size());
  // The 8-bit values of w or of its zero point as integers.
  auto eight_bit = [](const Tensor& t, size_t i) -> int64_t {
    return t.type() == ElementType::Int8 ? t.data<int8_t>()[i] : t.data<uint8_t>()[i];
  };
  q.values.resize(static_cast<size_t>(w.size()));
  const int64_t per_dir = q.depth * g4;
  for (int64_t i = 0; i < w.size(); ++i) {
    const int64_t d = i / per_dir, j = i % g4;
    const int64_t z = zero ? eight_bit(*zero, static_cast<size_t>(q.per_column ? d * g4 + j : d)) : 0;
    q.values[static_cast<size_t>(i)] = static_cast<int16_t>(eight_bit(w, static_cast<size_t>(i)) - z);
  }
  for (int64_t d = 0; d < dirs; ++d) {
    const int16_t* values = q.direction(d);
    q.packed.push_back(pack_integer_rows(g4, q.depth, [&](int64_t p, int64_t first, int64_t last, int16_t* row) {
      std::copy(values + p * g4 + first, values + p * g4 + last, row);
    }));
  }
  return q;
}

// DynamicQuantizeLSTM: an LSTM whose W [dirs, in, 4 * hidden] and R [dirs, hidden, 4 * hidden] are
// 8 bits (scales and zero points are inputs 8 to 11); the input and each step's hidden state are
// quantised to 8 bits for their products.
Status dynamic_quantize_lstm(KernelContext& ctx) {
  const Tensor& w = *ctx.in[1];
  const Tensor& r = *ctx.in[2];
  if (w.rank() != 3 || r.rank() != 3) return fail("W and R must be 3-D");
  const int64_t hidden = ctx.node.attr_int("hidden_size", r.shape()[1]);
  const int64_t dirs = ctx.node.attr_string("direction", "forward") == "bidirectional" ? 2 : 1;
  if (r.shape()[1] != hidden) return fail("hidden_size does not match R " + shape_text(r.shape()));
  auto qw = quantized_weights(ctx, 1, 8, dirs, 4 * hidden);
  if (!qw) return std::unexpected(qw.error());
  auto qr = quantized_weights(ctx, 2, 10, dirs, 4 * hidden);
  if (!qr) return std::unexpected(qr.error());
  Weights weights{w.shape()[1], hidden};
  weights.qw = &*qw;
  weights.qr = &*qr;
  return run_lstm(ctx, weights);
}

constexpr OpEntry kOps[] = {
    {"", "LSTM", lstm, 3, true},
    // Of the com.microsoft domain, which quantised exports use.
    {"com.microsoft", "DynamicQuantizeLSTM", dynamic_quantize_lstm, 3, true},
};
constexpr OpEntry kLstmPacked = {"vireth.fused", "LstmPacked", lstm_packed, 2, true};

}  // namespace

std::span<const OpEntry> recurrent_ops() { return kOps; }
const OpEntry& lstm_packed_op() { return kLstmPacked; }

Tensor pack_lstm_weights(const Tensor& w, const Tensor& r) {
  const int64_t dirs = w.shape()[0], g4 = w.shape()[1], in = w.shape()[2], hidden = r.shape()[2];
  const int64_t size = packed_rows_size(g4, in + hidden);
  Tensor packed = packed_constant(dirs * size);
  float* start = packed_start(packed);
  for (int64_t d = 0; d < dirs; ++d) {
    const MatrixColumns parts[] = {{w.data<float>() + d * g4 * in, in, in}, {r.data<float>() + d * g4 * hidden, hidden, hidden}};
    pack_rows(g4, parts, start + d * size);
  }
  return packed;
}

}  // namespace vonnx::detail

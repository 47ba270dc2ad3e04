// The non-autoregressive family's encoder graph (granite's blocks, this family's captures, the BPE
// head and the mid-layer blank probabilities), the weighted greedy first pass over the BPE logits,
// and the windowed cross-attention projector.
#include <algorithm>
#include <cmath>

#include "debug_dump.h"
#include "granite_nar.h"
#include "log.h"
#include "tensor/ops.h"

namespace transcribe::granite_nar {
namespace {

constexpr int kProjectorGraphNodes = 4096;

vt::Tensor* affine(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, vt::Tensor* b) {
  return vt::add(ctx, vt::mul_mat(ctx, w, x), b);
}

vt::Tensor* norm_with(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, vt::Tensor* b, float eps) {
  return vt::add(ctx, vt::mul(ctx, vt::norm(ctx, x, eps), w), b);
}

vt::Tensor* output(vt::Graph* graph, vt::Tensor* t, const char* name) {
  vt::set_name(t, name);
  vt::set_output(t);
  vt::build_forward_expand(graph, t);
  return t;
}

}  // namespace

EncoderGraph build_encoder_graph(vt::Context* ctx, const GraniteNarWeights& w, const GraniteNarParams& hp, int32_t T) {
  EncoderGraph g;
  std::vector<int32_t> captures;
  for (const int32_t k : hp.layer_indices) {
    const int32_t b = captured_block(k, hp.enc.n_layers);
    if (b == 0) {
      log(TRANSCRIBE_LOG_ERROR, "granite_nar encoder: missing capture for layer index %d", k);
      return g;
    }
    captures.push_back(b);
  }
  granite::EncoderStyle style;
  style.family = "granite_nar";
  style.capture_after_bypass = true;
  style.captures = &captures;
  style.stage_names = true;
  g.base = granite::build_encoder_graph(ctx, w.enc, hp.enc, T, style);
  if (g.base.graph == nullptr || g.base.ctc_logits == nullptr) return EncoderGraph{};
  vt::Graph* graph = g.base.graph;
  vt::set_name(g.base.out, "enc.cat_out");
  output(graph, g.base.ctc_logits, "enc.ctc_logits");
  vt::Tensor* probs = g.base.ctc_probs;
  g.blank_probs = output(graph, vt::cont(ctx, vt::view_2d(ctx, probs, 1, T, probs->nb[1], 0)), "enc.mid_blank_probs");
  if (w.ctc_bpe_w != nullptr)
    g.bpe_logits = output(graph, affine(ctx, g.base.block_last, w.ctc_bpe_w, w.ctc_bpe_b), "enc.ctc_bpe_logits");
  return g;
}

std::vector<int32_t> bpe_ctc_first_pass(const std::vector<float>& importance, const float* logits, int32_t B,
                                        int32_t T, int32_t window, int32_t blank) {
  std::vector<int32_t> out;
  if (B <= 0 || T <= 0 || window <= 0 || logits == nullptr) return out;
  if (importance.size() < static_cast<size_t>(T)) {
    log(TRANSCRIBE_LOG_ERROR, "granite_nar BPE CTC: importance has %zu entries, need >= %d", importance.size(), T);
    return out;
  }
  if (B < 2) return out;
  const int32_t steps = (T + window - 1) / window;
  std::vector<double> pooled(static_cast<size_t>(B));
  int32_t prev = -1;
  for (int32_t j = 0; j < steps; ++j) {
    const int32_t t0 = j * window, t1 = std::min(T, (j + 1) * window);
    double sum = 0.0;
    for (int32_t t = t0; t < t1; ++t) sum += importance[static_cast<size_t>(t)];
    int32_t d = blank;
    if (sum > 1e-9) {
      std::fill(pooled.begin(), pooled.end(), 0.0);
      for (int32_t t = t0; t < t1; ++t) {
        const double weight = importance[static_cast<size_t>(t)] / sum;
        const float* row = logits + static_cast<size_t>(t) * static_cast<size_t>(B);
        for (int32_t c = 0; c < B; ++c) pooled[static_cast<size_t>(c)] += weight * row[c];
      }
      d = static_cast<int32_t>(std::max_element(pooled.begin(), pooled.end()) - pooled.begin());
    }
    if (d != blank && d != prev) out.push_back(blank == 0 ? d - 1 : d);
    prev = d;
  }
  return out;
}

ProjectorGraph build_projector_graph(vt::Context* ctx, const GraniteNarWeights& w, const GraniteNarParams& hp,
                                     int32_t T) {
  ProjectorGraph g;
  const int32_t Q = hp.prj_hidden, heads = hp.prj_n_heads, W = hp.prj_block_size, D = hp.prj_downsample_rate;
  if (heads < 1 || Q % heads != 0) {
    log(TRANSCRIBE_LOG_ERROR, "granite_nar projector: prj_hidden (%d) %% n_heads (%d) != 0", Q, heads);
    return g;
  }
  if (ctx == nullptr || T < 1 || W < 1 || D < 1) return g;
  g.graph = vt::new_graph_custom(ctx, kProjectorGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "granite_nar projector: ggml_new_graph_custom failed");
    return g;
  }
  const int64_t Ed = hp.prj_encoder_dim, L = hp.prj_num_encoder_layers, nw = (T + W - 1) / W, nq = W / D;
  const int64_t filler = nw * W - T;
  const float eps = hp.prj_layernorm_eps;
  g.n_windows = static_cast<int32_t>(nw);
  g.n_queries = static_cast<int32_t>(nq);
  g.enc_in = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, Ed * L, T), "proj.enc_in");
  vt::Tensor* normed = nullptr;
  for (int64_t i = 0; i < L; ++i) {
    vt::Tensor* slice = vt::view_2d(ctx, g.enc_in, Ed, T, g.enc_in->nb[1], static_cast<size_t>(i * Ed) * sizeof(float));
    const LayerNormWeights& n = w.layer_norms[static_cast<size_t>(i)];
    vt::Tensor* y = norm_with(ctx, vt::cont(ctx, slice), n.w, n.b, eps);
    normed = normed == nullptr ? y : vt::concat(ctx, normed, y, 0);
  }
  vt::Tensor* frames = vt::gelu_erf(ctx, affine(ctx, normed, w.layer_projector_w, w.layer_projector_b));  // [Q, T]
  if (filler > 0) {
    g.t_pad_zero = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, Q, filler), "proj.t_pad_zero");
    frames = vt::concat(ctx, frames, g.t_pad_zero, 1);
  }
  frames = vt::cont(ctx, frames);  // [Q, nw·W]
  vt::Tensor* k_src = vt::add(ctx, vt::reshape_3d(ctx, frames, Q, W, nw),
                              vt::reshape_3d(ctx, vt::cast(ctx, w.window_positions, vt::Type::F32), Q, W, 1));
  // The mean of each group of D consecutive frames: D strided views of [Q·D, groups] summed.
  vt::Tensor* grouped = vt::reshape_2d(ctx, frames, int64_t{Q} * D, nw * W / D);
  vt::Tensor* sum = nullptr;
  for (int32_t d = 0; d < D; ++d) {
    vt::Tensor* part = vt::view_2d(ctx, grouped, Q, grouped->ne[1], grouped->nb[1], static_cast<size_t>(d) * Q * sizeof(float));
    sum = sum == nullptr ? vt::cont(ctx, part) : vt::add(ctx, sum, part);
  }
  vt::Tensor* x = vt::reshape_3d(ctx, vt::scale(ctx, sum, 1.0f / static_cast<float>(D)), Q, nq, nw);
  x = vt::add(ctx, x, vt::reshape_3d(ctx, vt::cast(ctx, w.query, vt::Type::F32), Q, nq, 1));
  const int32_t hs = Q / heads;
  for (const ProjectorBlock& b : w.prj) {
    vt::Tensor* z = norm_with(ctx, x, b.norm_attn_w, b.norm_attn_b, eps);
    vt::Tensor* a = granite::multi_head_attention(ctx, affine(ctx, z, b.q_w, b.q_b), affine(ctx, k_src, b.k_w, b.k_b),
                                                  affine(ctx, k_src, b.v_w, b.v_b), heads, hs);
    x = vt::add(ctx, x, affine(ctx, a, b.o_w, b.o_b));
    z = norm_with(ctx, x, b.norm_ffn_w, b.norm_ffn_b, eps);
    x = vt::add(ctx, x, affine(ctx, vt::silu(ctx, affine(ctx, z, b.fc1_w, b.fc1_b)), b.fc2_w, b.fc2_b));
  }
  g.qformer_out = debug_dump_tag(vt::set_name(vt::cont(ctx, x), "proj.qformer.out"));
  vt::Tensor* out = norm_with(ctx, vt::reshape_2d(ctx, g.qformer_out, Q, nw * nq), w.out_norm_w, w.out_norm_b, eps);
  g.out = vt::set_name(affine(ctx, out, w.out_linear_w, w.out_linear_b), "proj.out");
  vt::set_output(g.out);
  vt::build_forward_expand(g.graph, g.out);
  if (debug_dump_enabled()) vt::build_forward_expand(g.graph, g.qformer_out);
  return g;
}

}  // namespace transcribe::granite_nar

// Prompt and step graphs of the audio-reading language models.
#include "lm_graphs.h"

#include <cstdio>

#include "debug_dump.h"
#include "log.h"
#include "tensor/ops.h"

namespace transcribe::audio_lm {
namespace {

constexpr int kPrefillGraphNodes = 16384;
constexpr int kStepGraphNodes = 8192;

vt::Graph* new_graph(vt::Context* ctx, int nodes, const Lm& lm, const char* stage) {
  vt::Graph* g = vt::new_graph_custom(ctx, nodes, false);
  if (g == nullptr) log(TRANSCRIBE_LOG_ERROR, "%s %s: ggml_new_graph_custom failed", lm.family, stage);
  return g;
}

causal_lm::LayerWeights layer_weights(const DecoderLayer& d) {
  causal_lm::LayerWeights w;
  w.attn_norm = d.norm_attn;
  w.ffn_norm = d.norm_ffn;
  w.wq = d.q;
  w.wk = d.k;
  w.wv = d.v;
  w.wo = d.o;
  w.q_norm = d.q_norm;
  w.k_norm = d.k_norm;
  w.gate_up = d.gate_up;
  w.down = d.down;
  return w;
}

const DecoderLayer& layer(const Lm& lm, size_t l) { return (*lm.layers)[l]; }

// RMS norm times the output norm.
vt::Tensor* final_norm(vt::Context* ctx, const Lm& lm, vt::Tensor* x) {
  return vt::mul(ctx, vt::rms_norm(ctx, x, lm.block.rms_eps), lm.output_norm);
}

// The input rows times the model's input factor.
vt::Tensor* scaled_input(vt::Context* ctx, const Lm& lm, vt::Tensor* x) {
  return lm.input_scale != 1.0f ? vt::scale(ctx, x, lm.input_scale) : x;
}

// The scores of normed rows: the head times the model's score factor.
vt::Tensor* scores(vt::Context* ctx, const Lm& lm, vt::Tensor* x) {
  vt::Tensor* logits = vt::mul_mat(ctx, lm.output, x);
  return lm.logits_scale != 1.0f ? vt::scale(ctx, logits, lm.logits_scale) : logits;
}

// Scores of the normed rows `x` and their arg-max, marked as outputs and expanded in that order.
void head(vt::Context* ctx, vt::Graph* graph, const Lm& lm, vt::Tensor* x, const char* prefix, vt::Tensor*& logits,
          vt::Tensor*& argmax) {
  char name[32];
  std::snprintf(name, sizeof name, "%s.logits", prefix);
  logits = vt::set_name(scores(ctx, lm, x), name);
  std::snprintf(name, sizeof name, "%s.argmax", prefix);
  argmax = vt::set_name(vt::argmax(ctx, logits), name);
  vt::set_output(argmax);
  vt::set_output(logits);
  vt::build_forward_expand(graph, argmax);
  vt::build_forward_expand(graph, logits);
}

bool cache_ready(const causal_lm::KvCache& kv, const Lm& lm, const char* stage) {
  if (kv.buffer != nullptr && kv.k != nullptr) return true;
  log(TRANSCRIBE_LOG_ERROR, "%s %s: kv_cache not initialized", lm.family, stage);
  return false;
}

}  // namespace

bool batched_args_ok(const char* family, const char* stage, const vt::Context* ctx, const causal_lm::KvCache& kv,
                     int32_t length, int32_t audio, int32_t B, bool flash) {
  if (ctx != nullptr && length >= 1 && audio >= 1 && B >= 1 && kv.buffer != nullptr && kv.n_seq == B &&
      length <= kv.n_ctx && flash)
    return true;
  log(TRANSCRIBE_LOG_ERROR, "%s %s(batched): invalid arg", family, stage);
  return false;
}

PrefillGraph build_prefill(vt::Context* ctx, const Lm& lm, const causal_lm::KvCache& kv, int32_t T, int32_t Na,
                           int32_t prefix, int32_t suffix, bool flash, bool last_only) {
  PrefillGraph g;
  if (!cache_ready(kv, lm, "decoder")) return g;
  if (T > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "%s decoder: T_prompt=%d exceeds kv_cache.n_ctx=%d", lm.family, T, kv.n_ctx);
    return g;
  }
  const int64_t H = lm.token_embd->ne[0];
  g.input_ids = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, T), "dec.input_ids");
  if (Na > 0) g.audio = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, H, Na), "dec.enc_out");
  g.positions = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, T), "dec.positions");
  g.attn_mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, T, T), "dec.attn_mask");
  for (vt::Tensor* in : {g.input_ids, g.audio, g.positions, g.attn_mask})
    if (in != nullptr) vt::set_input(in);
  g.graph = new_graph(ctx, kPrefillGraphNodes, lm, "decoder");
  if (g.graph == nullptr) return g;
  vt::Tensor* emb = g.token_emb = debug_dump_tag(vt::set_name(vt::get_rows(ctx, lm.token_embd, g.input_ids), "dec.token_emb"));
  const auto rows = [&](int32_t first, int32_t n) {
    return vt::cont(ctx, vt::view_2d(ctx, emb, H, n, emb->nb[1], static_cast<size_t>(first) * emb->nb[1]));
  };
  vt::Tensor* x = nullptr;
  if (g.audio != nullptr) {
    x = g.audio;
    if (prefix > 0) x = vt::concat(ctx, rows(0, prefix), x, 1);
    if (suffix > 0) x = vt::concat(ctx, x, rows(prefix + Na, suffix), 1);
  } else {
    x = vt::cont(ctx, emb);  // a tensor of its own, so the splice's name stays off the embeddings
  }
  g.injected = x = debug_dump_tag(vt::set_name(x, "dec.audio_injected"));
  x = scaled_input(ctx, lm, x);
  const int32_t L = static_cast<int32_t>(lm.layers->size());
  for (int32_t l = 0; l < L; ++l) {
    x = causal_lm::block_prefill(ctx, g.graph, x, layer_weights(layer(lm, static_cast<size_t>(l))), lm.block, kv, l, T,
                                 g.attn_mask, g.positions, flash, last_only && l == L - 1, 0, 1);
    if (x == nullptr) return PrefillGraph{};
    if (l == 0 || l == L / 2 || l == L - 1) {
      char name[64];
      std::snprintf(name, sizeof name, "dec.block.%d.out", static_cast<int>(l));
      x = debug_dump_tag(vt::set_name(x, name));
    }
    if (l == 0) g.block0 = x;
    if (l == L / 2) g.block_mid = x;
    if (l == L - 1) g.block_last = x;
  }
  vt::Tensor* n = final_norm(ctx, lm, x);
  g.before_head = debug_dump_tag(vt::set_name(n, "dec.out_before_head"));
  if (n->ne[1] > 1) n = vt::view_2d(ctx, n, H, 1, n->nb[1], static_cast<size_t>(n->ne[1] - 1) * n->nb[1]);
  g.logits = vt::set_name(scores(ctx, lm, n), "dec.logits_raw");
  if (g.logits == nullptr) return PrefillGraph{};
  vt::set_output(g.logits);
  vt::build_forward_expand(g.graph, g.logits);
  if (debug_dump_enabled())
    for (vt::Tensor* d : {g.token_emb, g.injected, g.block0, g.block_mid, g.block_last, g.before_head})
      if (d != nullptr) vt::build_forward_expand(g.graph, d);
  return g;
}

StepGraph build_step(vt::Context* ctx, const Lm& lm, const causal_lm::KvCache& kv, int32_t n_kv, bool flash) {
  StepGraph g;
  if (ctx == nullptr || n_kv <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "%s step: invalid arg (max_n_kv=%d)", lm.family, n_kv);
    return g;
  }
  if (!cache_ready(kv, lm, "step")) return g;
  if (n_kv > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "%s step: max_n_kv=%d exceeds kv_cache.n_ctx=%d", lm.family, n_kv, kv.n_ctx);
    return g;
  }
  g.graph = new_graph(ctx, kStepGraphNodes, lm, "step");
  if (g.graph == nullptr) return g;
  g.input_id = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.input_id");
  g.position = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.position");
  g.kv_idx = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I64, 1), "step.kv_idx");
  g.mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, n_kv, 1), "step.mask");
  for (vt::Tensor* in : {g.input_id, g.position, g.kv_idx, g.mask}) vt::set_input(in);
  vt::Tensor* x = scaled_input(ctx, lm, vt::get_rows(ctx, lm.token_embd, g.input_id));
  for (size_t l = 0; l < lm.layers->size(); ++l) {
    x = causal_lm::block_step(ctx, g.graph, x, layer_weights(layer(lm, l)), lm.block, kv, static_cast<int32_t>(l), n_kv,
                              g.mask, g.position, g.kv_idx, flash);
    if (x == nullptr) return StepGraph{};
  }
  head(ctx, g.graph, lm, final_norm(ctx, lm, x), "step", g.logits, g.argmax);
  return g;
}

StepGraph build_extend(vt::Context* ctx, const Lm& lm, const causal_lm::KvCache& kv, int32_t n_new, int32_t n_kv) {
  StepGraph g;
  if (ctx == nullptr || n_new <= 0 || n_kv < n_new || n_kv > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "%s extend: invalid arg (n_new=%d, n_kv=%d)", lm.family, n_new, n_kv);
    return g;
  }
  if (!cache_ready(kv, lm, "extend")) return g;
  g.graph = new_graph(ctx, kPrefillGraphNodes, lm, "extend");
  if (g.graph == nullptr) return g;
  g.input_id = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, n_new), "extend.input_ids");
  g.position = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, n_new), "extend.positions");
  g.kv_idx = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I64, n_new), "extend.kv_idx");
  g.mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, n_kv, n_new), "extend.mask");
  for (vt::Tensor* in : {g.input_id, g.position, g.kv_idx, g.mask}) vt::set_input(in);
  vt::Tensor* x = scaled_input(ctx, lm, vt::get_rows(ctx, lm.token_embd, g.input_id));
  for (size_t l = 0; l < lm.layers->size(); ++l) {
    x = causal_lm::block_step_multi(ctx, g.graph, x, layer_weights(layer(lm, l)), lm.block, kv, static_cast<int32_t>(l),
                                    n_new, n_kv, g.mask, g.position, g.kv_idx, true);
    if (x == nullptr) return StepGraph{};
  }
  x = vt::cont(ctx, vt::view_2d(ctx, x, x->ne[0], 1, x->nb[1], static_cast<size_t>(n_new - 1) * x->nb[1]));
  head(ctx, g.graph, lm, final_norm(ctx, lm, x), "extend", g.logits, g.argmax);
  return g;
}

BatchedPrefillGraph build_prefill_batched(vt::Context* ctx, const Lm& lm, const causal_lm::KvCache& kv, int32_t Tm,
                                          int32_t B, bool flash) {
  BatchedPrefillGraph g;
  const int64_t H = lm.token_embd->ne[0], rows = int64_t{Tm} * B;
  g.input_ids = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::I32, Tm, B), "prefill.input_ids");
  g.audio_dense = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, H, rows), "prefill.audio_dense");
  g.keep_mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, 1, rows), "prefill.keep_mask");
  g.positions = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, rows), "prefill.positions");
  g.mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, Tm, Tm), "prefill.mask");
  g.kv_idx = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::I64, Tm, B), "prefill.kv_idx");
  g.last_idx = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::I32, 1, B), "prefill.last_idx");
  for (vt::Tensor* in : {g.input_ids, g.audio_dense, g.keep_mask, g.positions, g.mask, g.kv_idx, g.last_idx})
    vt::set_input(in);
  g.graph = new_graph(ctx, kPrefillGraphNodes, lm, "prefill(batched)");
  if (g.graph == nullptr) return g;
  vt::Tensor* emb = vt::get_rows(ctx, lm.token_embd, vt::reshape_1d(ctx, g.input_ids, rows));
  vt::Tensor* x =
      vt::reshape_3d(ctx, scaled_input(ctx, lm, vt::add(ctx, vt::mul(ctx, emb, g.keep_mask), g.audio_dense)), H, Tm, B);
  for (size_t l = 0; l < lm.layers->size(); ++l) {
    x = causal_lm::block_prefill_batched(ctx, g.graph, x, layer_weights(layer(lm, l)), lm.block, kv,
                                         static_cast<int32_t>(l), Tm, B, g.mask, g.positions, g.kv_idx, flash);
    if (x == nullptr) {
      log(TRANSCRIBE_LOG_ERROR, "%s prefill(batched): block %d failed", lm.family, static_cast<int>(l));
      return BatchedPrefillGraph{};
    }
  }
  x = vt::reshape_3d(ctx, x, H, Tm, B);
  vt::Tensor* last = vt::reshape_2d(ctx, vt::get_rows(ctx, x, g.last_idx), H, B);
  head(ctx, g.graph, lm, final_norm(ctx, lm, last), "prefill", g.logits, g.argmax);
  return g;
}

StepGraph build_step_batched(vt::Context* ctx, const Lm& lm, const causal_lm::KvCache& kv, int32_t n_kv, int32_t B,
                             bool flash) {
  StepGraph g;
  g.graph = new_graph(ctx, kStepGraphNodes, lm, "step(batched)");
  if (g.graph == nullptr) return g;
  const int64_t H = lm.token_embd->ne[0];
  g.input_id = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, B), "step.input_ids");
  g.position = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, B), "step.position");
  g.kv_idx = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::I64, 1, B), "step.kv_idx");
  g.mask = vt::set_name(vt::new_tensor_4d(ctx, vt::Type::F16, n_kv, 1, 1, B), "step.mask");
  for (vt::Tensor* in : {g.input_id, g.position, g.kv_idx, g.mask}) vt::set_input(in);
  vt::Tensor* x = vt::reshape_3d(ctx, scaled_input(ctx, lm, vt::get_rows(ctx, lm.token_embd, g.input_id)), H, 1, B);
  for (size_t l = 0; l < lm.layers->size(); ++l) {
    x = causal_lm::block_step_batched(ctx, g.graph, x, layer_weights(layer(lm, l)), lm.block, kv,
                                      static_cast<int32_t>(l), n_kv, B, g.mask, g.position, g.kv_idx, flash);
    if (x == nullptr) return StepGraph{};
    x = vt::reshape_3d(ctx, x, H, 1, B);
  }
  head(ctx, g.graph, lm, final_norm(ctx, lm, vt::reshape_2d(ctx, x, H, B)), "step", g.logits, g.argmax);
  return g;
}

}  // namespace transcribe::audio_lm

// Prompt and step graphs of the audio-reading language models.
#include "lm_graphs.h"

#include <algorithm>
#include <cstdio>

#include "debug_dump.h"
#include "log.h"
#include "tensor/ops.h"

namespace causal_lm {
namespace {

constexpr int kPrefillGraphNodes = 16384;
constexpr int kStepGraphNodes = 8192;

vt::Graph* new_graph(vt::Context* ctx, int nodes, const char* family, const char* stage) {
  vt::Graph* g = vt::new_graph_custom(ctx, nodes, false);
  if (g == nullptr) transcribe::log(TRANSCRIBE_LOG_ERROR, "%s %s: ggml_new_graph_custom failed", family, stage);
  return g;
}

// RMS norm times the output norm.
vt::Tensor* final_norm(vt::Context* ctx, const LmWeights& w, const HParams& hp, vt::Tensor* x) {
  return vt::mul(ctx, vt::rms_norm(ctx, x, hp.rms_eps), w.output_norm);
}

// Scores of the normed rows `x` and their arg-max, marked as output and expanded in that order.
void head(vt::Context* ctx, vt::Graph* graph, const LmWeights& w, vt::Tensor* x, const char* prefix,
          vt::Tensor*& logits, vt::Tensor*& argmax) {
  char name[32];
  std::snprintf(name, sizeof name, "%s.logits", prefix);
  logits = vt::set_name(vt::mul_mat(ctx, w.output, x), name);
  std::snprintf(name, sizeof name, "%s.argmax", prefix);
  argmax = vt::set_name(vt::argmax(ctx, logits), name);
  vt::set_output(argmax);
  vt::build_forward_expand(graph, argmax);
  vt::build_forward_expand(graph, logits);
}

}  // namespace

PrefillGraph build_prefill(vt::Context* ctx, const LmWeights& w, const HParams& hp, const KvCache& kv, int32_t T,
                           int32_t Na, int32_t prefix, int32_t suffix, bool flash, bool last_only, const char* family) {
  PrefillGraph g;
  if (kv.buffer == nullptr || kv.k == nullptr) {
    transcribe::log(TRANSCRIBE_LOG_ERROR, "%s decoder: kv_cache not initialized", family);
    return g;
  }
  if (T > kv.n_ctx) {
    transcribe::log(TRANSCRIBE_LOG_ERROR, "%s decoder: T_prompt=%d exceeds kv_cache.n_ctx=%d", family, T, kv.n_ctx);
    return g;
  }
  const int64_t H = w.token_embd->ne[0];
  g.input_ids = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, T), "dec.input_ids");
  g.audio = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, H, Na), "dec.enc_out");
  g.positions = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, T), "dec.positions");
  g.attn_mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, T, T), "dec.attn_mask");
  for (vt::Tensor* in : {g.input_ids, g.audio, g.positions, g.attn_mask}) vt::set_input(in);
  g.graph = new_graph(ctx, kPrefillGraphNodes, family, "decoder");
  if (g.graph == nullptr) return g;
  g.token_emb = transcribe::debug_dump_tag(vt::set_name(vt::get_rows(ctx, w.token_embd, g.input_ids), "dec.token_emb"));
  vt::Tensor* emb = g.token_emb;
  const auto rows = [&](int32_t first, int32_t n) {
    return vt::cont(ctx, vt::view_2d(ctx, emb, H, n, emb->nb[1], static_cast<size_t>(first) * emb->nb[1]));
  };
  vt::Tensor* x = g.audio;
  if (prefix > 0) x = vt::concat(ctx, rows(0, prefix), x, 1);
  if (suffix > 0) x = vt::concat(ctx, x, rows(prefix + Na, suffix), 1);
  g.injected = x = transcribe::debug_dump_tag(vt::set_name(x, "dec.audio_injected"));
  const int32_t L = static_cast<int32_t>(w.layers.size());
  for (int32_t l = 0; l < L; ++l) {
    x = block_prefill(ctx, g.graph, x, w.layers[static_cast<size_t>(l)], hp, kv, l, T, g.attn_mask, g.positions, flash,
                      last_only && l == L - 1, 0, 1);
    if (x == nullptr) return PrefillGraph{};
    if (l == 0 || l == L / 2 || l == L - 1) {
      char name[64];
      std::snprintf(name, sizeof name, "dec.block.%d.out", static_cast<int>(l));
      x = transcribe::debug_dump_tag(vt::set_name(x, name));
    }
    if (l == 0) g.block0 = x;
    if (l == L / 2) g.block_mid = x;
    if (l == L - 1) g.block_last = x;
  }
  vt::Tensor* n = final_norm(ctx, w, hp, x);
  g.before_head = transcribe::debug_dump_tag(vt::set_name(n, "dec.out_before_head"));
  if (n->ne[1] > 1) n = vt::view_2d(ctx, n, H, 1, n->nb[1], static_cast<size_t>(n->ne[1] - 1) * n->nb[1]);
  g.logits = vt::set_name(vt::mul_mat(ctx, w.output, n), "dec.logits_raw");
  if (g.logits == nullptr) return PrefillGraph{};
  vt::set_output(g.logits);
  vt::build_forward_expand(g.graph, g.logits);
  if (transcribe::debug_dump_enabled())
    for (vt::Tensor* d : {g.token_emb, g.injected, g.block0, g.block_mid, g.block_last, g.before_head})
      vt::build_forward_expand(g.graph, d);
  return g;
}

StepGraph build_step(vt::Context* ctx, const LmWeights& w, const HParams& hp, const KvCache& kv, int32_t n_kv,
                     bool flash, const char* family) {
  StepGraph g;
  if (ctx == nullptr || n_kv <= 0) {
    transcribe::log(TRANSCRIBE_LOG_ERROR, "%s step: invalid arg (max_n_kv=%d)", family, n_kv);
    return g;
  }
  if (kv.buffer == nullptr || kv.k == nullptr) {
    transcribe::log(TRANSCRIBE_LOG_ERROR, "%s step: kv_cache not initialized", family);
    return g;
  }
  if (n_kv > kv.n_ctx) {
    transcribe::log(TRANSCRIBE_LOG_ERROR, "%s step: max_n_kv=%d exceeds kv_cache.n_ctx=%d", family, n_kv, kv.n_ctx);
    return g;
  }
  g.graph = new_graph(ctx, kStepGraphNodes, family, "step");
  if (g.graph == nullptr) return g;
  g.input_id = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.input_id");
  g.position = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.position");
  g.kv_idx = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I64, 1), "step.kv_idx");
  g.mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, n_kv, 1), "step.mask");
  for (vt::Tensor* in : {g.input_id, g.position, g.kv_idx, g.mask}) vt::set_input(in);
  vt::Tensor* x = vt::get_rows(ctx, w.token_embd, g.input_id);
  for (size_t l = 0; l < w.layers.size(); ++l) {
    x = block_step(ctx, g.graph, x, w.layers[l], hp, kv, static_cast<int32_t>(l), n_kv, g.mask, g.position, g.kv_idx,
                   flash);
    if (x == nullptr) return StepGraph{};
  }
  head(ctx, g.graph, w, final_norm(ctx, w, hp, x), "step", g.logits, g.argmax);
  return g;
}

BatchedPrefillGraph build_prefill_batched(vt::Context* ctx, const LmWeights& w, const HParams& hp, const KvCache& kv,
                                          int32_t Tm, int32_t B, const char* family) {
  BatchedPrefillGraph g;
  const int64_t H = w.token_embd->ne[0], rows = int64_t{Tm} * B;
  g.input_ids = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::I32, Tm, B), "prefill.input_ids");
  g.audio_dense = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, H, rows), "prefill.audio_dense");
  g.keep_mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, 1, rows), "prefill.keep_mask");
  g.positions = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, rows), "prefill.positions");
  g.mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, Tm, Tm), "prefill.mask");
  g.kv_idx = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::I64, Tm, B), "prefill.kv_idx");
  g.last_idx = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::I32, 1, B), "prefill.last_idx");
  for (vt::Tensor* in : {g.input_ids, g.audio_dense, g.keep_mask, g.positions, g.mask, g.kv_idx, g.last_idx})
    vt::set_input(in);
  g.graph = new_graph(ctx, kPrefillGraphNodes, family, "prefill(batched)");
  if (g.graph == nullptr) return g;
  vt::Tensor* emb = vt::get_rows(ctx, w.token_embd, vt::reshape_1d(ctx, g.input_ids, rows));
  vt::Tensor* x = vt::reshape_3d(ctx, vt::add(ctx, vt::mul(ctx, emb, g.keep_mask), g.audio_dense), H, Tm, B);
  for (size_t l = 0; l < w.layers.size(); ++l) {
    x = block_prefill_batched(ctx, g.graph, x, w.layers[l], hp, kv, static_cast<int32_t>(l), Tm, B, g.mask,
                              g.positions, g.kv_idx, true);
    if (x == nullptr) {
      transcribe::log(TRANSCRIBE_LOG_ERROR, "%s prefill(batched): block %d failed", family, static_cast<int>(l));
      return BatchedPrefillGraph{};
    }
  }
  x = vt::reshape_3d(ctx, x, H, Tm, B);
  vt::Tensor* last = vt::reshape_2d(ctx, vt::get_rows(ctx, x, g.last_idx), H, B);
  head(ctx, g.graph, w, final_norm(ctx, w, hp, last), "prefill", g.logits, g.argmax);
  return g;
}

StepGraph build_step_batched(vt::Context* ctx, const LmWeights& w, const HParams& hp, const KvCache& kv, int32_t n_kv,
                             int32_t B, const char* family) {
  StepGraph g;
  g.graph = new_graph(ctx, kStepGraphNodes, family, "step(batched)");
  if (g.graph == nullptr) return g;
  const int64_t H = w.token_embd->ne[0];
  g.input_id = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, B), "step.input_ids");
  g.position = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, B), "step.position");
  g.kv_idx = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::I64, 1, B), "step.kv_idx");
  g.mask = vt::set_name(vt::new_tensor_4d(ctx, vt::Type::F16, n_kv, 1, 1, B), "step.mask");
  for (vt::Tensor* in : {g.input_id, g.position, g.kv_idx, g.mask}) vt::set_input(in);
  vt::Tensor* x = vt::reshape_3d(ctx, vt::get_rows(ctx, w.token_embd, g.input_id), H, 1, B);
  for (size_t l = 0; l < w.layers.size(); ++l) {
    x = block_step_batched(ctx, g.graph, x, w.layers[l], hp, kv, static_cast<int32_t>(l), n_kv, B, g.mask, g.position,
                           g.kv_idx, true);
    if (x == nullptr) return StepGraph{};
    x = vt::reshape_3d(ctx, x, H, 1, B);
  }
  head(ctx, g.graph, w, final_norm(ctx, w, hp, vt::reshape_2d(ctx, x, H, B)), "step", g.logits, g.argmax);
  return g;
}

int32_t kv_positions(int32_t need, int32_t limit) {
  int64_t p = 1024;
  while (p < need) p *= 2;
  return static_cast<int32_t>(std::min<int64_t>(p, limit));
}

}  // namespace causal_lm

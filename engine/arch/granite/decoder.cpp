// The granite_speech language-model graphs on the core's causal_lm blocks: the prefill over the
// prompt with the audio embeddings spliced in, the one-token step, and both batched over several
// utterances. Embeddings are scaled by the embedding multiplier, attention scores by the attention
// multiplier, each block's outputs by the residual multiplier, and the logits divided by the
// logits scaling.
#include <algorithm>
#include <cstdio>

#include "debug_dump.h"
#include "granite.h"
#include "log.h"
#include "tensor/ops.h"

namespace transcribe::granite {
namespace {

constexpr int kPrefillGraphNodes = 16384;
constexpr int kStepGraphNodes = 8192;

causal_lm::HParams block_params(const GraniteParams& hp) {
  causal_lm::HParams p;
  p.n_head = hp.dec_n_heads;
  p.n_kv_head = hp.dec_n_kv_heads;
  p.head_dim = hp.dec_head_dim;
  p.rope_n_ctx_orig = hp.dec_max_position_embeddings;
  p.rms_eps = hp.dec_rms_norm_eps;
  p.rope_freq_base = hp.dec_rope_theta;
  p.attn_scale = hp.dec_attention_multiplier;
  p.residual_scale = hp.dec_residual_multiplier;
  return p;
}

vt::Tensor* output_norm(vt::Context* ctx, const GraniteWeights& w, const GraniteParams& hp, vt::Tensor* x) {
  return vt::mul(ctx, vt::rms_norm(ctx, x, hp.dec_rms_norm_eps), w.output_norm);
}

// The scores of normed rows: the output projection (or the tied embedding), over the logits scaling.
vt::Tensor* head(vt::Context* ctx, const GraniteWeights& w, const GraniteParams& hp, vt::Tensor* normed) {
  vt::Tensor* out = w.output != nullptr ? w.output : w.token_embd;
  return vt::scale(ctx, vt::mul_mat(ctx, out, normed), 1.0f / hp.dec_logits_scaling);
}

vt::Tensor* embed(vt::Context* ctx, const GraniteWeights& w, const GraniteParams& hp, vt::Tensor* ids) {
  return vt::scale(ctx, vt::get_rows(ctx, w.token_embd, ids), hp.dec_embedding_multiplier);
}

vt::Graph* new_graph(vt::Context* ctx, int nodes, const char* who) {
  vt::Graph* g = vt::new_graph_custom(ctx, nodes, false);
  if (g == nullptr) log(TRANSCRIBE_LOG_ERROR, "%s: ggml_new_graph_custom failed", who);
  return g;
}

bool cache_made(const causal_lm::KvCache& kv) { return kv.buffer != nullptr && kv.k != nullptr; }

}  // namespace

PrefillGraph build_decoder_graph(vt::Context* ctx, const GraniteWeights& w, const GraniteParams& hp,
                                 const causal_lm::KvCache& kv, int32_t T_prompt, int32_t n_audio, int32_t prefix,
                                 int32_t suffix, bool flash) {
  PrefillGraph g;
  if (ctx == nullptr || T_prompt <= 0 || n_audio <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "granite decoder: invalid arg (T_prompt=%d, n_audio=%d)", T_prompt, n_audio);
    return g;
  }
  if (prefix < 0 || suffix < 0 || prefix + n_audio + suffix != T_prompt) {
    log(TRANSCRIBE_LOG_ERROR, "granite decoder: prefix(%d)+n_audio(%d)+suffix(%d) != T_prompt(%d)", prefix, n_audio,
        suffix, T_prompt);
    return g;
  }
  if (!cache_made(kv)) {
    log(TRANSCRIBE_LOG_ERROR, "granite decoder: kv_cache not initialized");
    return g;
  }
  if (kv.n_ctx < T_prompt) {
    log(TRANSCRIBE_LOG_ERROR, "granite decoder: T_prompt=%d exceeds kv_cache.n_ctx=%d", T_prompt, kv.n_ctx);
    return g;
  }
  g.graph = new_graph(ctx, kPrefillGraphNodes, "granite decoder");
  if (g.graph == nullptr) return g;
  const int64_t D = hp.dec_hidden_size;
  g.input_ids = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, T_prompt), "dec.input_ids");
  g.audio_features = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, D, n_audio), "dec.audio_features");
  g.positions = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, T_prompt), "dec.positions");
  g.attn_mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, T_prompt, T_prompt), "dec.attn_mask");
  vt::Tensor* emb = g.token_emb = debug_dump_tag(vt::set_name(vt::get_rows(ctx, w.token_embd, g.input_ids), "dec.token_emb"));
  const auto rows = [&](int32_t first, int32_t n) {
    return vt::cont(ctx, vt::view_2d(ctx, emb, D, n, emb->nb[1], static_cast<size_t>(first) * emb->nb[1]));
  };
  vt::Tensor* x = g.audio_features;
  if (prefix > 0) x = vt::concat(ctx, rows(0, prefix), x, 1);
  if (suffix > 0) x = vt::concat(ctx, x, rows(prefix + n_audio, suffix), 1);
  g.injected = debug_dump_tag(vt::set_name(vt::cont(ctx, x), "dec.audio_injected"));
  x = vt::scale(ctx, g.injected, hp.dec_embedding_multiplier);
  const causal_lm::HParams bp = block_params(hp);
  const int32_t L = static_cast<int32_t>(w.dec.size());
  const bool dumps = debug_dump_enabled();
  for (int32_t l = 0; l < L; ++l) {
    x = causal_lm::block_prefill(ctx, g.graph, x, w.dec[static_cast<size_t>(l)], bp, kv, l, T_prompt,
                                 g.attn_mask, g.positions, flash, !dumps && l == L - 1, 0, 1);
    if (x == nullptr) return PrefillGraph{};
    if (dumps && (l == 0 || l == L / 2 || l == L - 1)) {
      char name[64];
      std::snprintf(name, sizeof name, "dec.block.%d.out", l);
      x = debug_dump_tag(vt::set_name(vt::cont(ctx, x), name));
      if (l == 0) g.block0 = x;
      if (l == L / 2) g.block_mid = x;
      if (l == L - 1) g.block_last = x;
    }
  }
  vt::Tensor* n = g.before_head = debug_dump_tag(vt::set_name(output_norm(ctx, w, hp, x), "dec.out_before_head"));
  if (n->ne[1] > 1) n = vt::view_2d(ctx, n, D, 1, n->nb[1], static_cast<size_t>(n->ne[1] - 1) * n->nb[1]);
  g.logits = vt::set_name(vt::reshape_1d(ctx, vt::cont(ctx, head(ctx, w, hp, n)), hp.dec_vocab_size), "dec.logits_raw");
  vt::set_output(g.logits);
  vt::build_forward_expand(g.graph, g.logits);
  if (dumps)
    for (vt::Tensor* d : {g.token_emb, g.injected, g.block0, g.block_mid, g.block_last, g.before_head})
      vt::build_forward_expand(g.graph, d);
  return g;
}

StepGraph build_step_graph(vt::Context* ctx, const GraniteWeights& w, const GraniteParams& hp,
                           const causal_lm::KvCache& kv, int32_t max_n_kv, bool flash) {
  StepGraph g;
  if (ctx == nullptr || max_n_kv < 1) {
    log(TRANSCRIBE_LOG_ERROR, "granite step: invalid arg (max_n_kv=%d)", max_n_kv);
    return g;
  }
  if (!cache_made(kv)) {
    log(TRANSCRIBE_LOG_ERROR, "granite step: kv_cache not initialized");
    return g;
  }
  if (max_n_kv > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "granite step: max_n_kv=%d exceeds kv_cache.n_ctx=%d", max_n_kv, kv.n_ctx);
    return g;
  }
  g.graph = new_graph(ctx, kStepGraphNodes, "granite step");
  if (g.graph == nullptr) return g;
  g.token_ids = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.input_id");
  g.positions = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.position");
  g.row_idx = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I64, 1), "step.kv_idx");
  g.mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, max_n_kv, 1), "step.mask");
  vt::Tensor* x = embed(ctx, w, hp, g.token_ids);
  const causal_lm::HParams bp = block_params(hp);
  for (size_t l = 0; l < w.dec.size(); ++l) {
    x = causal_lm::block_step(ctx, g.graph, x, w.dec[l], bp, kv, static_cast<int32_t>(l), max_n_kv,
                              g.mask, g.positions, g.row_idx, flash);
    if (x == nullptr) return StepGraph{};
  }
  g.logits = vt::set_name(head(ctx, w, hp, output_norm(ctx, w, hp, x)), "step.logits");
  g.argmax = vt::set_name(vt::argmax(ctx, g.logits), "step.argmax");
  vt::set_output(g.argmax);
  vt::build_forward_expand(g.graph, g.argmax);
  return g;
}

BatchedPrefillGraph build_prefill_graph_batched(vt::Context* ctx, const GraniteWeights& w, const GraniteParams& hp,
                                                const causal_lm::KvCache& kv, int32_t T_max, int32_t audio_max,
                                                int32_t n, bool flash) {
  BatchedPrefillGraph g;
  if (!flash || ctx == nullptr || T_max < 1 || audio_max < 1 || n < 1 || !cache_made(kv) || kv.n_seq != n ||
      kv.n_ctx < T_max) {
    log(TRANSCRIBE_LOG_ERROR, "granite prefill(batched): invalid arg");
    return g;
  }
  g.graph = new_graph(ctx, kPrefillGraphNodes, "granite prefill(batched)");
  if (g.graph == nullptr) return g;
  const int64_t D = hp.dec_hidden_size, rows = int64_t{T_max} * n;
  g.input_ids = vt::new_tensor_2d(ctx, vt::Type::I32, T_max, n);
  g.audio_features = vt::new_tensor_2d(ctx, vt::Type::F32, D, rows);
  g.text_weight = vt::new_tensor_2d(ctx, vt::Type::F32, 1, rows);
  g.positions = vt::new_tensor_1d(ctx, vt::Type::I32, rows);
  g.mask = vt::new_tensor_2d(ctx, vt::Type::F16, T_max, T_max);
  g.cache_rows = vt::new_tensor_2d(ctx, vt::Type::I64, T_max, n);
  g.last_idx = vt::new_tensor_2d(ctx, vt::Type::I32, 1, n);
  vt::Tensor* emb = vt::get_rows(ctx, w.token_embd, vt::reshape_1d(ctx, g.input_ids, rows));
  vt::Tensor* x = vt::add(ctx, vt::mul(ctx, emb, g.text_weight), g.audio_features);
  x = vt::reshape_3d(ctx, vt::scale(ctx, x, hp.dec_embedding_multiplier), D, T_max, n);
  const causal_lm::HParams bp = block_params(hp);
  for (size_t l = 0; l < w.dec.size(); ++l) {
    x = causal_lm::block_prefill_batched(ctx, g.graph, x, w.dec[l], bp, kv, static_cast<int32_t>(l),
                                         T_max, n, g.mask, g.positions, g.cache_rows, flash);
    if (x == nullptr) return BatchedPrefillGraph{};
  }
  x = vt::reshape_3d(ctx, x, D, T_max, n);
  vt::Tensor* last = vt::reshape_2d(ctx, vt::get_rows(ctx, x, g.last_idx), D, n);
  g.logits = head(ctx, w, hp, output_norm(ctx, w, hp, last));
  g.argmax = vt::argmax(ctx, g.logits);
  vt::set_output(g.argmax);
  vt::build_forward_expand(g.graph, g.argmax);
  return g;
}

StepGraph build_step_graph_batched(vt::Context* ctx, const GraniteWeights& w, const GraniteParams& hp,
                                   const causal_lm::KvCache& kv, int32_t length, int32_t n, bool flash) {
  StepGraph g;
  if (!flash || ctx == nullptr || length < 1 || n < 1 || !cache_made(kv) || kv.n_seq != n || kv.n_ctx < length) {
    log(TRANSCRIBE_LOG_ERROR, "granite step(batched): invalid arg");
    return g;
  }
  g.graph = new_graph(ctx, kStepGraphNodes, "granite step(batched)");
  if (g.graph == nullptr) return g;
  const int64_t D = hp.dec_hidden_size;
  g.token_ids = vt::new_tensor_1d(ctx, vt::Type::I32, n);
  g.positions = vt::new_tensor_1d(ctx, vt::Type::I32, n);
  g.row_idx = vt::new_tensor_2d(ctx, vt::Type::I64, 1, n);
  g.mask = vt::new_tensor_4d(ctx, vt::Type::F16, length, 1, 1, n);
  vt::Tensor* x = vt::reshape_3d(ctx, embed(ctx, w, hp, g.token_ids), D, 1, n);
  const causal_lm::HParams bp = block_params(hp);
  for (size_t l = 0; l < w.dec.size(); ++l) {
    x = causal_lm::block_step_batched(ctx, g.graph, x, w.dec[l], bp, kv, static_cast<int32_t>(l),
                                      length, n, g.mask, g.positions, g.row_idx, flash);
    if (x == nullptr) return StepGraph{};
    x = vt::reshape_3d(ctx, x, D, 1, n);
  }
  g.logits = head(ctx, w, hp, output_norm(ctx, w, hp, vt::reshape_2d(ctx, x, D, n)));
  g.argmax = vt::argmax(ctx, g.logits);
  vt::set_output(g.argmax);
  vt::build_forward_expand(g.graph, g.argmax);
  return g;
}

int32_t context_cap(const GraniteSession& s) {
  const int32_t P = s.gmodel().hparams.dec_max_position_embeddings;
  return s.n_ctx >= 1 && s.n_ctx < P ? s.n_ctx : P;
}

int32_t single_cache_length(int32_t T_prompt) {
  const int64_t need = int64_t{T_prompt} + kMaxNewTokens;
  return static_cast<int32_t>((need + 255) / 256 * 256);
}

int32_t batched_cache_length(int32_t T_max, int32_t cap) {
  int64_t p = 1024;
  while (p < int64_t{T_max} + kMaxNewTokens) p *= 2;
  return static_cast<int32_t>(std::min<int64_t>(p, cap));
}

}  // namespace transcribe::granite

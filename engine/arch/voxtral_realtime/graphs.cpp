// The decoder graphs: the prompt pass, one step and the verification of proposed tokens. Every
// position's input is its token's embedding plus the audio embedding of the same position; the
// feed-forward norm of layer j is column j of the ada scale when the session has one.
#include <cstdio>
#include <string>

#include "tensor/graph.h"
#include "tensor/ops.h"
#include "voxtral_realtime.h"

namespace transcribe::voxtral_realtime {
namespace {

vt::Tensor* in(vt::Context* ctx, vt::Type type, int64_t n0, int64_t n1, const char* name) {
  vt::Tensor* t = n1 > 0 ? vt::new_tensor_2d(ctx, type, n0, n1) : vt::new_tensor_1d(ctx, type, n0);
  vt::set_name(t, name);
  vt::set_input(t);
  return t;
}

causal_lm::LayerWeights layer_of(vt::Context* ctx, const Weights& w, const vt::Tensor* ada, size_t j, int64_t H) {
  const DecoderLayer& d = w.dec[j];
  causal_lm::LayerWeights l;
  l.attn_norm = d.norm_attn;
  l.ffn_norm = ada != nullptr ? vt::view_1d(ctx, const_cast<vt::Tensor*>(ada), H, j * static_cast<size_t>(H) * sizeof(float))
                              : d.norm_ffn;
  l.wq = d.q;
  l.wk = d.k;
  l.wv = d.v;
  l.wo = d.o;
  l.gate_up = d.gate_up;
  l.down = d.down;
  return l;
}

causal_lm::HParams lm_params(const Hparams& hp) {
  causal_lm::HParams p;
  p.n_head = hp.dec_n_heads;
  p.n_kv_head = hp.n_kv_heads;
  p.head_dim = hp.head_dim;
  p.rope_n_ctx_orig = hp.max_position_embeddings;
  p.rms_eps = hp.rms_norm_eps;
  p.rope_freq_base = hp.rope_theta;
  return p;
}

vt::Tensor* embed(vt::Context* ctx, const Weights& w, vt::Tensor* ids, vt::Tensor* audio) {
  return vt::add(ctx, vt::get_rows(ctx, w.token_embd, ids), audio);
}

vt::Tensor* head(vt::Context* ctx, const Weights& w, const Hparams& hp, vt::Tensor* x) {
  return vt::mul(ctx, vt::rms_norm(ctx, x, hp.rms_norm_eps), w.output_norm);
}

}  // namespace

PrefillGraph prefill(vt::Context* ctx, const Weights& w, const Hparams& hp, const causal_lm::KvCache& kv,
                     const vt::Tensor* ada, int32_t T, bool flash, bool all_logits) {
  PrefillGraph g;
  if (T <= 0 || kv.k == nullptr || kv.n_ctx < T) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime prefill: invalid arg (T=%d)", T);
    return g;
  }
  const int64_t H = hp.hidden_size;
  g.input_ids = in(ctx, vt::Type::I32, T, 0, "dec.input_ids");
  g.audio = in(ctx, vt::Type::F32, H, T, "dec.audio_in");
  g.positions = in(ctx, vt::Type::I32, T, 0, "dec.positions");
  g.mask = in(ctx, vt::Type::F16, T, T, "dec.attn_mask");
  vt::Graph* graph = vt::new_graph_custom(ctx, 16384, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime prefill: graph alloc failed");
    return g;
  }
  vt::Tensor* tok = vt::set_name(vt::get_rows(ctx, w.token_embd, g.input_ids), "dec.token_emb");
  vt::Tensor* x = vt::set_name(vt::add(ctx, tok, g.audio), "dec.audio_injected");
  g.named = {tok, x};
  const causal_lm::HParams p = lm_params(hp);
  const size_t Ld = w.dec.size();
  for (size_t j = 0; j < Ld; ++j) {
    x = causal_lm::block_prefill(ctx, graph, x, layer_of(ctx, w, ada, j, H), p, kv, static_cast<int32_t>(j), T, g.mask,
                                 g.positions, flash, false, 0, 1);
    if (j == 0 || j == Ld / 2 || j == Ld - 1) {
      char name[64];
      std::snprintf(name, sizeof name, "dec.block.%zu.out", j);
      vt::set_name(x, name);
      g.named.push_back(x);
    }
  }
  vt::Tensor* out = vt::set_name(head(ctx, w, hp, x), "dec.out_before_head");
  g.named.push_back(out);
  if (all_logits) {
    g.logits = vt::set_name(vt::mul_mat(ctx, w.token_embd, out), "dec.logits_all");
  } else {
    vt::Tensor* last = vt::view_1d(ctx, out, H, static_cast<size_t>(T - 1) * out->nb[1]);
    g.logits = vt::set_name(vt::mul_mat(ctx, w.token_embd, last), "dec.logits_raw");
  }
  vt::set_output(g.logits);
  vt::build_forward_expand(graph, g.logits);
  g.graph = graph;
  g.T = T;
  return g;
}

StepGraph build_step_graph(vt::Context* ctx, const Weights& w, const Hparams& hp, const causal_lm::KvCache& kv,
                           const vt::Tensor* ada, int32_t n_kv, bool flash) {
  StepGraph g = verify(ctx, w, hp, kv, ada, 1, n_kv, flash, "step");
  return g;
}

StepGraph verify(vt::Context* ctx, const Weights& w, const Hparams& hp, const causal_lm::KvCache& kv,
                 const vt::Tensor* ada, int32_t Tv, int32_t n_kv, bool flash, const char* stage) {
  StepGraph g;
  const bool step = std::string(stage) == "step";
  if (Tv <= 0 || n_kv <= 0 || kv.k == nullptr || kv.n_ctx < n_kv) {
    if (step)
      log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime step: invalid arg (max_n_kv=%d)", n_kv);
    else
      log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime verify: invalid arg (T_verify=%d max_n_kv=%d)", Tv, n_kv);
    return g;
  }
  const int64_t H = hp.hidden_size;
  const auto name = [&](const char* s, const char* v) { return std::string(step ? s : v); };
  g.ids = in(ctx, vt::Type::I32, Tv, 0, name("step.input_id", "verify.input_ids").c_str());
  g.audio = in(ctx, vt::Type::F32, H, Tv, name("step.audio_in", "verify.audio").c_str());
  g.positions = in(ctx, vt::Type::I32, Tv, 0, name("step.position", "verify.positions").c_str());
  g.kv_idx = in(ctx, vt::Type::I64, Tv, 0, name("step.kv_idx", "verify.kv_idx").c_str());
  g.mask = in(ctx, vt::Type::F16, n_kv, Tv, name("step.mask", "verify.mask").c_str());
  vt::Graph* graph = vt::new_graph_custom(ctx, 8192, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, step ? "voxtral_realtime step: graph alloc failed" : "voxtral_realtime verify: graph alloc failed");
    return g;
  }
  vt::Tensor* x = embed(ctx, w, g.ids, g.audio);
  const causal_lm::HParams p = lm_params(hp);
  for (size_t j = 0; j < w.dec.size(); ++j) {
    const auto l = layer_of(ctx, w, ada, j, H);
    x = step ? causal_lm::block_step(ctx, graph, x, l, p, kv, static_cast<int32_t>(j), n_kv, g.mask, g.positions,
                                     g.kv_idx, flash)
             : causal_lm::block_step_multi(ctx, graph, x, l, p, kv, static_cast<int32_t>(j), Tv, n_kv, g.mask,
                                           g.positions, g.kv_idx, flash);
  }
  g.logits = vt::set_name(vt::mul_mat(ctx, w.token_embd, head(ctx, w, hp, x)), name("step.logits", "verify.logits").c_str());
  g.argmax = vt::set_name(vt::argmax(ctx, g.logits), name("step.argmax", "verify.argmax").c_str());
  vt::set_output(g.logits);
  vt::set_output(g.argmax);
  vt::build_forward_expand(graph, g.argmax);
  vt::build_forward_expand(graph, g.logits);
  g.graph = graph;
  g.Tv = Tv;
  g.n_kv = n_kv;
  return g;
}

}  // namespace transcribe::voxtral_realtime

namespace transcribe::voxtral_realtime {

BatchedPrefill prefill_batched(vt::Context* ctx, const Weights& w, const Hparams& hp, const causal_lm::KvCache& kv,
                               const vt::Tensor* ada, int32_t T, int32_t B, bool flash) {
  BatchedPrefill g;
  if (!flash || ctx == nullptr || T <= 0 || B <= 0 || kv.k == nullptr || kv.n_seq != B || kv.n_ctx < T) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime prefill(batched): invalid arg (T_prompt=%d, n_batch=%d)", T, B);
    return g;
  }
  const int64_t H = hp.hidden_size, rows = int64_t{T} * B;
  g.input_ids = in(ctx, vt::Type::I32, T, B, "dec.batched.input_ids");
  g.audio = in(ctx, vt::Type::F32, H, rows, "dec.batched.audio_dense");
  g.positions = in(ctx, vt::Type::I32, rows, 0, "dec.batched.positions");  // 0 … T − 1 for each recording
  g.mask = in(ctx, vt::Type::F16, T, T, "dec.batched.mask");
  g.kv_idx = in(ctx, vt::Type::I64, T, B, "dec.batched.kv_idx");
  g.last_idx = in(ctx, vt::Type::I32, 1, B, "dec.batched.last_idx");
  vt::Graph* graph = vt::new_graph_custom(ctx, 16384, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime prefill(batched): graph alloc failed");
    return g;
  }
  vt::Tensor* x = vt::reshape_3d(ctx, embed(ctx, w, vt::reshape_1d(ctx, g.input_ids, rows), g.audio), H, T, B);
  const causal_lm::HParams p = lm_params(hp);
  for (size_t j = 0; j < w.dec.size(); ++j) {
    x = causal_lm::block_prefill_batched(ctx, graph, x, layer_of(ctx, w, ada, j, H), p, kv, static_cast<int32_t>(j), T,
                                         B, g.mask, g.positions, g.kv_idx, flash);
    if (x == nullptr) return BatchedPrefill{};
  }
  x = vt::reshape_3d(ctx, x, H, T, B);
  vt::Tensor* last = vt::reshape_2d(ctx, vt::get_rows(ctx, x, g.last_idx), H, B);
  g.logits = vt::set_name(vt::mul_mat(ctx, w.token_embd, head(ctx, w, hp, last)), "dec.batched.logits");
  g.argmax = vt::set_name(vt::argmax(ctx, g.logits), "dec.batched.argmax");
  vt::set_output(g.logits);
  vt::set_output(g.argmax);
  vt::build_forward_expand(graph, g.argmax);
  vt::build_forward_expand(graph, g.logits);
  g.graph = graph;
  g.T = T;
  g.B = B;
  return g;
}

BatchedStep build_step_graph_batched(vt::Context* ctx, const Weights& w, const Hparams& hp,
                                     const causal_lm::KvCache& kv, const vt::Tensor* ada, int32_t n_kv, int32_t B,
                                     bool flash) {
  BatchedStep g;
  if (!flash || ctx == nullptr || n_kv <= 0 || B <= 0 || kv.k == nullptr || kv.n_seq != B || kv.n_ctx < n_kv) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime step(batched): invalid arg (max_n_kv=%d, n_batch=%d)", n_kv, B);
    return g;
  }
  const int64_t H = hp.hidden_size;
  g.ids = in(ctx, vt::Type::I32, B, 0, "step.batched.input_ids");
  g.audio = in(ctx, vt::Type::F32, H, B, "step.batched.audio_in");
  g.positions = in(ctx, vt::Type::I32, B, 0, "step.batched.position");
  g.kv_idx = in(ctx, vt::Type::I64, 1, B, "step.batched.kv_idx");
  g.mask = vt::set_name(vt::new_tensor_4d(ctx, vt::Type::F16, n_kv, 1, 1, B), "step.batched.mask");
  vt::set_input(g.mask);
  vt::Graph* graph = vt::new_graph_custom(ctx, 8192, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime step(batched): graph alloc failed");
    return g;
  }
  vt::Tensor* x = vt::reshape_3d(ctx, embed(ctx, w, g.ids, g.audio), H, 1, B);
  const causal_lm::HParams p = lm_params(hp);
  for (size_t j = 0; j < w.dec.size(); ++j) {
    x = causal_lm::block_step_batched(ctx, graph, x, layer_of(ctx, w, ada, j, H), p, kv, static_cast<int32_t>(j), n_kv,
                                      B, g.mask, g.positions, g.kv_idx, flash);
    if (x == nullptr) return BatchedStep{};
    x = vt::reshape_3d(ctx, x, H, 1, B);
  }
  g.logits = vt::set_name(vt::mul_mat(ctx, w.token_embd, head(ctx, w, hp, vt::reshape_2d(ctx, x, H, B))),
                          "step.batched.logits");
  g.argmax = vt::set_name(vt::argmax(ctx, g.logits), "step.batched.argmax");
  vt::set_output(g.logits);
  vt::set_output(g.argmax);
  vt::build_forward_expand(graph, g.argmax);
  vt::build_forward_expand(graph, g.logits);
  g.graph = graph;
  g.n_kv = n_kv;
  g.B = B;
  return g;
}

}  // namespace transcribe::voxtral_realtime

// The cohere_asr decoder: its key/value cache and the graphs over it (cross keys and values, the
// multi-token decoder, the one-token step graph, and their batched forms).
#include <cmath>
#include <cstdio>
#include <tuple>

#include "backend.h"
#include "cohere.h"
#include "debug_dump.h"
#include "log.h"
#include "nn.h"
#include "tensor/ops.h"

namespace transcribe::cohere {
namespace {

using Geometry = AttentionHeads;

Geometry geometry(const CohereHparams& hp) { return attention_heads(hp.hidden_size, hp.dec_n_heads); }

vt::Tensor* named_input(vt::Tensor* t, const char* name) {
  vt::set_name(t, name);
  vt::set_input(t);
  return t;
}

// Named and kept for dumping (while dumps are on).
vt::Tensor* kept(vt::Tensor* t, const char* name) {
  vt::set_name(t, name);
  return debug_dump_tag(t);
}

// Named and read by the caller.
vt::Tensor* result(vt::Tensor* t, const char* name) {
  vt::set_name(t, name);
  vt::set_output(t);
  return t;
}

EncDecDecoderShape shape_of(const CohereHparams& hp) { return {geometry(hp), hp.activation == "relu"}; }

// Token and position embeddings and the embedding norm of the given ids.
vt::Tensor* embed(vt::Context* ctx, const CohereWeights& w, vt::Tensor* ids, vt::Tensor* pos, DecoderGraph* g) {
  vt::Tensor* tok = vt::get_rows(ctx, w.token_embd, ids);
  vt::Tensor* p = vt::get_rows(ctx, w.pos_enc, pos);
  if (tok->type != vt::Type::F32) tok = vt::cast(ctx, tok, vt::Type::F32);
  vt::Tensor* x = layer_norm(ctx, vt::add(ctx, tok, p), w.embed_norm_w, w.embed_norm_b);
  if (g != nullptr) {
    g->token_emb = kept(tok, "dec.token_emb");
    g->pos_emb = kept(p, "dec.pos_emb");
    g->embed_norm = kept(x, "dec.embed_norm");
  }
  return x;
}

// Final norm and the tied output projection plus the head bias: logits [V, n].
vt::Tensor* head(vt::Context* ctx, const CohereWeights& w, vt::Tensor* x, vt::Tensor** before) {
  vt::Tensor* n = layer_norm(ctx, x, w.final_norm_w, w.final_norm_b);
  if (before != nullptr) *before = n;
  vt::Tensor* logits = vt::mul_mat(ctx, w.token_embd, n);
  return w.head_bias != nullptr ? vt::add(ctx, logits, w.head_bias) : logits;
}

}  // namespace

bool kv_cache_init(CohereKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t T, int32_t E, int32_t L,
                   int32_t kv_type) {
  if (!kv_type_supported(kv_type)) {
    log(TRANSCRIBE_LOG_ERROR, "cohere kv_cache: unsupported kv_type=%d (only F16/F32)", kv_type);
    return false;
  }
  return decoder_kv_cache_init(kv, backend, n_ctx, T, E, L, 1, kv_type, "cohere");
}

bool kv_cache_init_batched(CohereKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t T, int32_t E, int32_t L,
                           int32_t B, int32_t kv_type) {
  if (B <= 1) return kv_cache_init(kv, backend, n_ctx, T, E, L, kv_type);
  if (!kv_type_supported(kv_type)) {
    log(TRANSCRIBE_LOG_ERROR, "cohere kv_cache(batched): unsupported kv_type");
    return false;
  }
  return decoder_kv_cache_init(kv, backend, n_ctx, T, E, L, B, kv_type, "cohere");
}

void kv_cache_free(CohereKvCache& kv) { decoder_kv_cache_free(kv); }

DecoderGraph build_cross_kv_graph(vt::Context* ctx, const CohereWeights& w, const CohereHparams& hp,
                                  const CohereKvCache& kv, int32_t T_enc) {
  const CrossRowsGraph rows = cross_rows_graph(ctx, w.dec, kv, hp.hidden_size, T_enc, "cohere");
  DecoderGraph g;
  g.encoder_out = rows.encoder_out;
  g.graph = rows.graph;
  return g;
}

DecoderGraph build_cross_kv_graph_batched(vt::Context* ctx, const CohereWeights& w, const CohereHparams& hp,
                                          const CohereKvCache& kv, int32_t T, int32_t B) {
  const CrossRowsGraph rows = cross_rows_graph_batched(ctx, w.dec, kv, hp.hidden_size, T, B);
  DecoderGraph g;
  g.encoder_out = rows.encoder_out;
  g.graph = rows.graph;
  return g;
}

vt::Tensor* cross_attention(vt::Context* ctx, vt::Tensor* x, const CohereKvCache& kv, const CohereDecoderLayer& d,
                            const CohereHparams& hp, int32_t layer, int32_t T_enc, bool flash) {
  return decoder_cross_attention(ctx, x, kv, d, geometry(hp), layer, T_enc, flash);
}

DecoderGraph build_decoder_graph_kv(vt::Context* ctx, const CohereWeights& w, const CohereHparams& hp,
                                    const CohereKvCache& kv, int32_t n, int32_t n_past, int32_t T_enc,
                                    bool argmax_only, bool flash) {
  DecoderGraph g;
  if (ctx == nullptr || n <= 0 || T_enc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "cohere decoder_kv: invalid arg (ctx=%p, n_tokens=%d, T_enc=%d)", static_cast<void*>(ctx),
        n, T_enc);
    return g;
  }
  const Geometry a = geometry(hp);
  const int64_t n_kv = int64_t{n_past} + n;
  g.token_ids = named_input(vt::new_tensor_1d(ctx, vt::Type::I32, n), "dec.token_ids");
  g.pos_ids = named_input(vt::new_tensor_1d(ctx, vt::Type::I32, n), "dec.pos_ids");
  vt::Tensor* x = embed(ctx, w, g.token_ids, g.pos_ids, &g);
  vt::Tensor* mask = nullptr;
  if (n >= 2) mask = vt::cast(ctx, named_input(vt::new_tensor_2d(ctx, vt::Type::F32, n_kv, n), "dec.causal_mask"), vt::Type::F16);
  g.graph = vt::new_graph_custom(ctx, 8192, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "cohere decoder_kv: ggml_new_graph_custom failed");
    return g;
  }
  for (size_t l = 0; l < w.dec.size(); ++l) {
    // The n new rows go to positions n_past … n_past + n − 1 of the layer.
    const CacheRowStore write = [&](vt::Tensor* cache, vt::Tensor* rows, size_t layer) {
      const size_t es = vt::element_size(cache);
      vt::Tensor* dst = vt::view_1d(ctx, cache, a.D * n, (layer + static_cast<size_t>(n_past)) * a.D * es);
      return vt::cpy(ctx, rows, dst);
    };
    x = decoder_block(ctx, g.graph, w.dec[l], shape_of(hp), kv, x, static_cast<int32_t>(l), n_kv, mask, T_enc, flash, write).x;
    char name[64];
    std::snprintf(name, sizeof name, "dec.block.%zu.out", l);
    if (l < static_cast<size_t>(kMaxDecoderLayers)) g.block_out[l] = kept(x, name);
  }
  g.logits_raw = kept(head(ctx, w, x, &g.before_head), "dec.logits_raw");
  kept(g.before_head, "dec.out_before_head");
  vt::Tensor* logits = g.logits_raw;
  if (!argmax_only && hp.log_softmax) logits = vt::log(ctx, vt::soft_max(ctx, logits));
  g.logits = g.logits_final = result(logits, "dec.logits");
  if (!argmax_only) {
    vt::build_forward_expand(g.graph, g.logits);
    return g;
  }
  vt::Tensor* last = logits;
  if (n > 1) last = vt::cont(ctx, vt::view_2d(ctx, logits, logits->ne[0], 1, logits->nb[1], static_cast<size_t>(n - 1) * logits->nb[1]));
  g.argmax = result(vt::argmax(ctx, last), "dec.argmax");
  vt::build_forward_expand(g.graph, g.argmax);
  return g;
}

StepGraph build_step_graph(vt::Context* ctx, const CohereWeights& w, const CohereHparams& hp, const CohereKvCache& kv,
                           int32_t n_kv, int32_t T_enc, bool flash) {
  StepGraph g;
  if (ctx == nullptr || n_kv <= 0 || T_enc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "cohere step: invalid arg (max_n_kv=%d, T_enc=%d)", n_kv, T_enc);
    return g;
  }
  if (n_kv > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "cohere step: max_n_kv=%d exceeds kv_cache.n_ctx=%d", n_kv, kv.n_ctx);
    return g;
  }
  const Geometry a = geometry(hp);
  g.n_kv = n_kv;
  g.token_id = named_input(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.token_id");
  g.pos_id = named_input(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.pos_id");
  g.kv_idx = named_input(vt::new_tensor_1d(ctx, vt::Type::I64, 1), "step.kv_idx");
  g.mask = named_input(vt::new_tensor_2d(ctx, vt::Type::F16, n_kv, 1), "step.mask");
  vt::Graph* graph = vt::new_graph_custom(ctx, 8192, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "cohere step: ggml_new_graph_custom failed");
    return g;
  }
  vt::Tensor* x = embed(ctx, w, g.token_id, g.pos_id, nullptr);
  for (size_t l = 0; l < w.dec.size(); ++l) {
    // One row, scattered to the row "step.kv_idx" names, so the graph serves every position.
    const CacheRowStore write = [&](vt::Tensor* cache, vt::Tensor* row, size_t layer) {
      const size_t es = vt::element_size(cache);
      return vt::set_rows(ctx, vt::view_2d(ctx, cache, a.D, kv.n_ctx, a.D * es, layer * a.D * es), row, g.kv_idx);
    };
    x = decoder_block(ctx, graph, w.dec[l], shape_of(hp), kv, x, static_cast<int32_t>(l), n_kv, g.mask, T_enc, flash, write).x;
  }
  g.argmax = result(vt::argmax(ctx, head(ctx, w, x, nullptr)), "step.argmax");
  vt::build_forward_expand(graph, g.argmax);
  g.graph = graph;
  return g;
}

BatchedStepGraph build_step_graph_batched(vt::Context* ctx, const CohereWeights& w, const CohereHparams& hp,
                                          const CohereKvCache& kv, int32_t n_kv, int32_t T, int32_t B, bool flash) {
  BatchedStepGraph g;
  if (ctx == nullptr || n_kv <= 0 || T <= 0 || B <= 0) return g;
  if (!flash) {
    log(TRANSCRIBE_LOG_ERROR, "cohere step(batched): requires flash path");
    return g;
  }
  g.n_kv = n_kv;
  g.n_batch = B;
  g.token_ids = named_input(vt::new_tensor_1d(ctx, vt::Type::I32, B), "step.token_ids");
  g.pos_ids = named_input(vt::new_tensor_1d(ctx, vt::Type::I32, B), "step.pos_ids");
  g.kv_idx = named_input(vt::new_tensor_2d(ctx, vt::Type::I64, 1, B), "step.kv_idx");
  g.self_mask = named_input(vt::new_tensor_4d(ctx, vt::Type::F16, n_kv, 1, 1, B), "step.self_mask");
  g.cross_mask = named_input(vt::new_tensor_4d(ctx, vt::Type::F16, T, 1, 1, B), "step.cross_mask");
  vt::Graph* graph = vt::new_graph_custom(ctx, 16384, false);
  if (graph == nullptr) return g;
  vt::Tensor* x = embed(ctx, w, g.token_ids, g.pos_ids, nullptr);
  x = batched_step_blocks(ctx, graph, w.dec, shape_of(hp), kv, x, n_kv, T, B, g.kv_idx, g.self_mask, g.cross_mask);
  g.argmax = result(vt::argmax(ctx, head(ctx, w, x, nullptr)), "step.argmax");
  vt::build_forward_expand(graph, g.argmax);
  g.graph = graph;
  return g;
}

}  // namespace transcribe::cohere

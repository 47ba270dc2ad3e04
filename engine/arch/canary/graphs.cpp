// The canary decoder: its key/value cache and the graphs over it (the cross-attention entries,
// the decoder over a run of tokens, the fixed-shape one-token step, and the batched forms), built
// from the engine's decoder blocks.
#include <cstdio>

#include "backend.h"
#include "canary.h"
#include "log.h"
#include "nn.h"
#include "tensor/ops.h"

namespace transcribe::canary {
namespace {

EncDecDecoderShape shape_of(const CanaryHparams& hp) {
  return {attention_heads(hp.dec_d_model, hp.dec_n_heads), hp.activation == "relu"};
}

vt::Tensor* in_tensor(vt::Tensor* t, const char* name) {
  vt::set_name(t, name);
  vt::set_input(t);
  return t;
}

vt::Tensor* out_tensor(vt::Tensor* t, const char* name) {
  vt::set_name(t, name);
  vt::set_output(t);
  return t;
}

// Token rows plus position rows, then the embedding norm.
vt::Tensor* embed(vt::Context* ctx, const CanaryWeights& w, vt::Tensor* ids, vt::Tensor* pos,
                  CanaryDecoderGraph* g) {
  vt::Tensor* tok = vt::get_rows(ctx, w.token_embd, ids);
  if (tok->type != vt::Type::F32) tok = vt::cast(ctx, tok, vt::Type::F32);
  vt::Tensor* p = vt::get_rows(ctx, w.pos_enc, pos);
  vt::Tensor* x = layer_norm(ctx, vt::add(ctx, tok, p), w.embed_norm_w, w.embed_norm_b);
  if (g != nullptr) {
    g->token_emb = out_tensor(tok, "dec.token_emb");
    g->pos_emb = out_tensor(p, "dec.pos_emb");
    g->embed_norm = out_tensor(x, "dec.embed_norm");
  }
  return x;
}

vt::Tensor* logits_of(vt::Context* ctx, const CanaryWeights& w, vt::Tensor* x, vt::Tensor** before) {
  vt::Tensor* n = layer_norm(ctx, x, w.final_norm_w, w.final_norm_b);
  if (before != nullptr) *before = n;
  return affine(ctx, w.head_w, w.head_b, n);
}

}  // namespace

bool kv_cache_init(CanaryKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t T_enc, int32_t D, int32_t L,
                   int32_t kv_type) {
  if (!kv_type_supported(kv_type)) {
    log(TRANSCRIBE_LOG_ERROR, "canary kv_cache: unsupported kv_type=%d", kv_type);
    return false;
  }
  return decoder_kv_cache_init(kv, backend, n_ctx, T_enc, D, L, 1, kv_type, "canary");
}

bool kv_cache_init_batched(CanaryKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t T_max, int32_t D,
                           int32_t L, int32_t B, int32_t kv_type) {
  if (B <= 1) return kv_cache_init(kv, backend, n_ctx, T_max, D, L, kv_type);
  if (!kv_type_supported(kv_type)) {
    log(TRANSCRIBE_LOG_ERROR, "canary kv_cache(batched): unsupported kv_type");
    return false;
  }
  return decoder_kv_cache_init(kv, backend, n_ctx, T_max, D, L, B, kv_type, "canary");
}

void kv_cache_free(CanaryKvCache& kv) { decoder_kv_cache_free(kv); }

CanaryDecoderGraph build_cross_kv_graph(vt::Context* ctx, const CanaryWeights& w, const CanaryHparams& hp,
                                        const CanaryKvCache& kv, int32_t T_enc) {
  const CrossRowsGraph rows = cross_rows_graph(ctx, w.dec, kv, hp.dec_d_model, T_enc, "canary");
  CanaryDecoderGraph g;
  g.encoder_out = rows.encoder_out;
  g.graph = rows.graph;
  return g;
}

CanaryDecoderGraph build_cross_kv_graph_batched(vt::Context* ctx, const CanaryWeights& w, const CanaryHparams& hp,
                                                const CanaryKvCache& kv, int32_t T_max, int32_t B) {
  const CrossRowsGraph rows = cross_rows_graph_batched(ctx, w.dec, kv, hp.dec_d_model, T_max, B);
  CanaryDecoderGraph g;
  g.encoder_out = rows.encoder_out;
  g.graph = rows.graph;
  return g;
}

vt::Tensor* cross_attention(vt::Context* ctx, vt::Tensor* h, const CanaryKvCache& kv, const CanaryDecoderLayer& d,
                            int32_t n_heads, int32_t D, int32_t layer, int32_t T_enc, bool flash) {
  return decoder_cross_attention(ctx, h, kv, d, attention_heads(D, n_heads), layer, T_enc, flash);
}

CanaryDecoderGraph build_decoder_graph_kv(vt::Context* ctx, const CanaryWeights& w, const CanaryHparams& hp,
                                          const CanaryKvCache& kv, int32_t n_tokens, int32_t n_past, int32_t T_enc,
                                          bool argmax_only, bool flash) {
  CanaryDecoderGraph g;
  if (ctx == nullptr || n_tokens <= 0 || T_enc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "canary decoder_kv: invalid arg (ctx=%p, n_tokens=%d, T_enc=%d)",
        static_cast<void*>(ctx), n_tokens, T_enc);
    return g;
  }
  const int64_t D = hp.dec_d_model, n_kv = int64_t{n_past} + n_tokens;
  g.token_ids = in_tensor(vt::new_tensor_1d(ctx, vt::Type::I32, n_tokens), "dec.token_ids");
  g.pos_ids = in_tensor(vt::new_tensor_1d(ctx, vt::Type::I32, n_tokens), "dec.pos_ids");
  vt::Tensor* x = embed(ctx, w, g.token_ids, g.pos_ids, &g);
  vt::Tensor* mask = nullptr;
  if (n_tokens >= 2) {
    g.causal_mask = in_tensor(vt::new_tensor_2d(ctx, vt::Type::F32, n_kv, n_tokens), "dec.causal_mask");
    mask = vt::cast(ctx, g.causal_mask, vt::Type::F16);
  }
  g.graph = vt::new_graph_custom(ctx, 8192, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "canary decoder_kv: ggml_new_graph_custom failed");
    return g;
  }
  // The new rows go to positions n_past … n_past + n_tokens − 1 of the layer, by plain copies.
  const CacheRowStore store = [&](vt::Tensor* cache, vt::Tensor* rows, size_t first) {
    const size_t es = vt::element_size(cache);
    return vt::cpy(ctx, rows, vt::view_1d(ctx, cache, D * n_tokens, (first + static_cast<size_t>(n_past)) * D * es));
  };
  const EncDecDecoderShape shape = shape_of(hp);
  const int32_t L = static_cast<int32_t>(w.dec.size());
  for (int32_t l = 0; l < L; ++l) {
    const DecoderBlockOut o =
        decoder_block(ctx, g.graph, w.dec[static_cast<size_t>(l)], shape, kv, x, l, n_kv, mask, T_enc, flash, store);
    x = o.x;
    if (l >= kMaxDumpedLayers || (l != 0 && l != L / 2 && l != L - 1)) continue;
    char name[64];
    const std::pair<vt::Tensor*, const char*> parts[] = {{o.self, "self_attn"}, {o.cross, "cross_attn"}, {o.ffn, "ffn"}};
    vt::Tensor** slots[] = {&g.self_out[l], &g.cross_out[l], &g.ffn_out[l]};
    for (size_t k = 0; k < 3; ++k) {
      std::snprintf(name, sizeof name, "dec.layer.%d.%s.out", l, parts[k].second);
      *slots[k] = out_tensor(parts[k].first, name);
    }
  }
  g.logits_raw = out_tensor(logits_of(ctx, w, x, &g.before_head), "dec.logits_raw");
  vt::set_name(g.before_head, "dec.out_before_head");
  vt::Tensor* logits = g.logits_raw;
  if (!argmax_only) logits = vt::log(ctx, vt::soft_max(ctx, logits));
  g.logits = out_tensor(logits, "dec.logits");
  if (!argmax_only) {
    vt::build_forward_expand(g.graph, g.logits);
    return g;
  }
  vt::Tensor* last = logits;
  if (n_tokens > 1)
    last = vt::cont(ctx, vt::view_2d(ctx, logits, logits->ne[0], 1, logits->nb[1],
                                     static_cast<size_t>(n_tokens - 1) * logits->nb[1]));
  g.argmax = out_tensor(vt::argmax(ctx, last), "dec.argmax");
  vt::build_forward_expand(g.graph, g.argmax);
  return g;
}

CanaryStepGraph build_step_graph(vt::Context* ctx, const CanaryWeights& w, const CanaryHparams& hp,
                                 const CanaryKvCache& kv, int32_t max_n_kv, int32_t T_enc, bool flash) {
  CanaryStepGraph g;
  if (ctx == nullptr || max_n_kv <= 0 || T_enc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "canary step: invalid arg (max_n_kv=%d, T_enc=%d)", max_n_kv, T_enc);
    return g;
  }
  if (max_n_kv > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "canary step: max_n_kv=%d exceeds kv_cache.n_ctx=%d", max_n_kv, kv.n_ctx);
    return g;
  }
  const int64_t D = hp.dec_d_model;
  g.n_kv = max_n_kv;
  g.token_id = in_tensor(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.token_id");
  g.pos_id = in_tensor(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.pos_id");
  g.kv_idx = in_tensor(vt::new_tensor_1d(ctx, vt::Type::I64, 1), "step.kv_idx");
  g.mask = in_tensor(vt::new_tensor_2d(ctx, vt::Type::F16, max_n_kv, 1), "step.mask");
  vt::Graph* graph = vt::new_graph_custom(ctx, 8192, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "canary step: ggml_new_graph_custom failed");
    return g;
  }
  // One row scattered to the row "step.kv_idx" holds, so the same graph serves every position.
  const CacheRowStore store = [&](vt::Tensor* cache, vt::Tensor* row, size_t first) {
    const size_t es = vt::element_size(cache);
    return vt::set_rows(ctx, vt::view_2d(ctx, cache, D, kv.n_ctx, D * es, first * D * es), row, g.kv_idx);
  };
  const EncDecDecoderShape shape = shape_of(hp);
  vt::Tensor* x = embed(ctx, w, g.token_id, g.pos_id, nullptr);
  for (size_t l = 0; l < w.dec.size(); ++l)
    x = decoder_block(ctx, graph, w.dec[l], shape, kv, x, static_cast<int32_t>(l), max_n_kv, g.mask, T_enc, flash, store)
            .x;
  g.argmax = out_tensor(vt::argmax(ctx, logits_of(ctx, w, x, nullptr)), "step.argmax");
  vt::build_forward_expand(graph, g.argmax);
  g.graph = graph;
  return g;
}

CanaryBatchedStepGraph build_step_graph_batched(vt::Context* ctx, const CanaryWeights& w, const CanaryHparams& hp,
                                                const CanaryKvCache& kv, int32_t n_kv, int32_t T_max, int32_t B,
                                                bool flash) {
  CanaryBatchedStepGraph g;
  if (ctx == nullptr || n_kv <= 0 || T_max <= 0 || B <= 0) return g;
  if (!flash) {
    log(TRANSCRIBE_LOG_ERROR, "canary step(batched): requires flash path");
    return g;
  }
  g.n_kv = n_kv;
  g.T_max = T_max;
  g.token_ids = in_tensor(vt::new_tensor_1d(ctx, vt::Type::I32, B), "step.token_ids");
  g.pos_ids = in_tensor(vt::new_tensor_1d(ctx, vt::Type::I32, B), "step.pos_ids");
  g.kv_idx = in_tensor(vt::new_tensor_2d(ctx, vt::Type::I64, 1, B), "step.kv_idx");
  g.self_mask = in_tensor(vt::new_tensor_4d(ctx, vt::Type::F16, n_kv, 1, 1, B), "step.self_mask");
  g.cross_mask = in_tensor(vt::new_tensor_4d(ctx, vt::Type::F16, T_max, 1, 1, B), "step.cross_mask");
  vt::Graph* graph = vt::new_graph_custom(ctx, 16384, false);
  if (graph == nullptr) return g;
  vt::Tensor* x = embed(ctx, w, g.token_ids, g.pos_ids, nullptr);
  x = batched_step_blocks(ctx, graph, w.dec, shape_of(hp), kv, x, n_kv, T_max, B, g.kv_idx, g.self_mask,
                          g.cross_mask);
  g.argmax = out_tensor(vt::argmax(ctx, logits_of(ctx, w, x, nullptr)), "step.argmax");
  vt::build_forward_expand(graph, g.argmax);
  g.graph = graph;
  return g;
}

}  // namespace transcribe::canary

// Building and running the streaming moonshine adapter, cross fill and decoder.
#include "decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "backend.h"
#include "debug_dump.h"
#include "encoder.h"
#include "log.h"
#include "nn.h"
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::moonshine_streaming {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

vt::Tensor* input(vt::Tensor* t, const char* name) {
  vt::set_name(t, name);
  vt::set_input(t);
  return t;
}

vt::Tensor* named(vt::Tensor* t, const char* name, bool tap) {
  nn_set_name(t, name);
  return tap && t ? debug_dump_tag(t) : t;
}

// The decoder's heads: h = D / H, padded to hp, the first n_rot dimensions rotated.
struct Heads {
  int H = 0, h = 0, hp = 0, n_rot = 0;
  float theta = 0.0f;
};

Heads heads_of(const MoonshineStreamingHParams& hp) {
  Heads a;
  a.H = hp.dec_n_heads;
  a.h = hp.dec_d_model / hp.dec_n_heads;
  a.hp = moonshine::padded_head_dim(a.h, hp.pad_head_dim_to_multiple_of);
  a.n_rot = moonshine::rotary_dims(a.h, hp.partial_rotary_factor);
  a.theta = hp.rope_theta;
  return a;
}

vt::Tensor* rope(vt::Context* ctx, vt::Tensor* x, vt::Tensor* pos, const Heads& a) {
  return vt::rope_ext(ctx, x, pos, nullptr, a.n_rot, vt::kRopeModeNormal, 0, a.theta, 1.0f, 0.0f, 1.0f, 32.0f, 1.0f);
}

// [h, n, H] (any layout) → contiguous F32, zero-padded to hp.
vt::Tensor* prep(vt::Context* ctx, vt::Tensor* x, const Heads& a) {
  x = vt::cont(ctx, x);
  if (a.hp <= a.h) return x;
  if (x->type != vt::Type::F32) x = vt::cast(ctx, x, vt::Type::F32);
  return vt::pad(ctx, x, a.hp - a.h, 0, 0, 0);
}

// Layer rows [offset, offset + n) of a self cache as [h, n, H].
vt::Tensor* cache_rows(vt::Context* ctx, vt::Tensor* cache, const Heads& a, int64_t n, size_t offset) {
  const size_t es = vt::element_size(cache), D = static_cast<size_t>(a.h) * a.H;
  return vt::view_3d(ctx, cache, a.h, n, a.H, D * es, static_cast<size_t>(a.h) * es, offset * D * es);
}

// q [hp, n, H] over k, v [hp, n_kv, H] → [D, n].
vt::Tensor* attend(vt::Context* ctx, vt::Tensor* q, vt::Tensor* k, vt::Tensor* v, vt::Tensor* mask, const Heads& a,
                   bool flash) {
  const float scale = 1.0f / std::sqrt(static_cast<float>(a.h));
  const int64_t n = q->ne[1];
  vt::Tensor* out = nullptr;  // [hp, H, n]
  if (flash) {
    out = vt::reshape_3d(ctx, vt::flash_attn_ext(ctx, q, k, v, mask, scale, 0.0f, 0.0f), a.hp, a.H, n);
  } else {
    vt::Tensor* p = vt::soft_max_ext(ctx, vt::mul_mat(ctx, k, q), mask, scale, 0.0f);
    vt::Tensor* vt_ = vt::cont(ctx, vt::permute(ctx, v, 1, 0, 2, 3));
    out = vt::cont(ctx, vt::permute(ctx, vt::mul_mat(ctx, vt_, p), 0, 2, 1, 3));
  }
  if (a.hp > a.h) out = vt::cont(ctx, vt::view_3d(ctx, out, a.h, a.H, n, out->nb[1], out->nb[2], 0));
  return vt::reshape_2d(ctx, out, int64_t{a.h} * a.H, n);
}

// A fresh metadata context of `mib` MiB; logs `what` when there is none.
bool renew_ctx(MoonshineStreamingSession& s, size_t mib, const char* what) {
  if (s.compute_ctx) vt::free(s.compute_ctx);
  s.compute_ctx = vt::init({mib * kMiB, nullptr, true});
  if (s.compute_ctx == nullptr) log(TRANSCRIBE_LOG_ERROR, "%s", what);
  return s.compute_ctx != nullptr;
}

}  // namespace

moonshine::MoonshineHParams shared_hparams(const MoonshineStreamingHParams& hp) {
  moonshine::MoonshineHParams m;
  m.dec_n_layers = hp.dec_n_layers;
  m.dec_d_model = hp.dec_d_model;
  m.dec_n_heads = hp.dec_n_heads;
  m.dec_ffn_dim = hp.dec_ffn_dim;
  m.vocab_size = hp.vocab_size;
  m.max_position_embeddings = hp.max_position_embeddings;
  m.partial_rotary_factor = hp.partial_rotary_factor;
  m.rope_theta = hp.rope_theta;
  m.pad_head_dim_to_multiple_of = hp.pad_head_dim_to_multiple_of;
  return m;
}

moonshine::MoonshineTensors shared_tensors(const MoonshineStreamingWeights& w) {
  moonshine::MoonshineTensors t;
  t.token_embd = w.token_embd;
  t.lm_head = w.lm_head;
  t.dec_final_norm = w.dec_final_norm;
  for (const DecoderBlockWeights& b : w.dec_blocks)
    t.dec_blocks.push_back({b.norm_self, b.self_q, b.self_k, b.self_v, b.self_out, b.norm_cross, b.cross_q, b.cross_k,
                            b.cross_v, b.cross_out, b.norm_ffn, b.fc1, b.fc1_b, b.fc2, b.fc2_b});
  return t;
}

DecoderGraph build_decoder_graph(vt::Context* ctx, const MoonshineStreamingModel& m, const Cache& kv, int n_tokens,
                                 int n_past, int T, bool want_argmax, bool flash) {
  DecoderGraph g;
  const MoonshineStreamingHParams& hp = m.hparams;
  const MoonshineStreamingWeights& w = m.weights;
  const int n_kv = n_past + n_tokens;
  if (ctx == nullptr || n_tokens < 1 || T < 1) return g;
  if (n_kv > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming decoder_kv: n_kv=%d exceeds n_ctx=%d", n_kv, kv.n_ctx);
    return g;
  }
  const int D = hp.dec_d_model;
  const Heads a = heads_of(hp);
  const moonshine::MoonshineHParams mh = shared_hparams(hp);
  const bool tap = n_past == 0;
  g.token_ids = input(vt::new_tensor_1d(ctx, vt::Type::I32, n_tokens), "dec.token_ids");
  g.pos_ids = input(vt::new_tensor_1d(ctx, vt::Type::I32, n_tokens), "dec.pos_ids");
  vt::Tensor* mask = nullptr;
  if (n_tokens >= 2) {
    g.causal_mask = input(vt::new_tensor_2d(ctx, vt::Type::F32, n_kv, n_tokens), "dec.causal_mask");
    mask = vt::cast(ctx, g.causal_mask, vt::Type::F16);
  }
  vt::Tensor* x = named(vt::get_rows(ctx, w.token_embd, g.token_ids), "dec.token_emb", tap);
  x = named(vt::scale(ctx, x, 1.0f), "dec.embed_sum", tap);
  g.graph = vt::new_graph_custom(ctx, 8192, false);
  if (g.graph == nullptr) return g;
  const size_t es_k = vt::element_size(kv.k_self), es_v = vt::element_size(kv.v_self);
  for (size_t l = 0; l < w.dec_blocks.size(); ++l) {
    const DecoderBlockWeights& b = w.dec_blocks[l];
    vt::Tensor* y = layer_norm(ctx, x, b.norm_self, nullptr);
    const auto split = [&](vt::Tensor* t) { return vt::reshape_3d(ctx, t, a.h, a.H, n_tokens); };
    vt::Tensor* q = rope(ctx, split(vt::mul_mat(ctx, b.self_q, y)), g.pos_ids, a);
    vt::Tensor* k = rope(ctx, split(vt::mul_mat(ctx, b.self_k, y)), g.pos_ids, a);
    vt::Tensor* v = vt::mul_mat(ctx, b.self_v, y);
    const size_t layer = l * static_cast<size_t>(kv.n_ctx), start = (layer + static_cast<size_t>(n_past)) * D;
    const int64_t count = int64_t{n_tokens} * D;
    vt::build_forward_expand(g.graph, vt::cpy(ctx, k, vt::view_1d(ctx, kv.k_self, count, start * es_k)));
    vt::build_forward_expand(g.graph, vt::cpy(ctx, v, vt::view_1d(ctx, kv.v_self, count, start * es_v)));
    vt::Tensor* qh = prep(ctx, vt::permute(ctx, q, 0, 2, 1, 3), a);
    vt::Tensor* kr = prep(ctx, cache_rows(ctx, kv.k_self, a, n_kv, layer), a);
    vt::Tensor* vr = prep(ctx, cache_rows(ctx, kv.v_self, a, n_kv, layer), a);
    x = vt::add(ctx, x, vt::mul_mat(ctx, b.self_out, attend(ctx, qh, kr, vr, mask, a, flash)));
    x = vt::add(ctx, x, moonshine::cross_attention(ctx, layer_norm(ctx, x, b.norm_cross, nullptr), kv, b.cross_q,
                                                   b.cross_out, mh, a.H, D, static_cast<int>(l), T, flash));
    x = vt::add(ctx, x, moonshine::gated_ffn(ctx, layer_norm(ctx, x, b.norm_ffn, nullptr), b.fc1, b.fc1_b, b.fc2,
                                             b.fc2_b, hp.dec_ffn_dim));
    char name[64];
    std::snprintf(name, sizeof name, "dec.block.%zu.out", l);
    x = named(x, name, tap);
  }
  vt::Tensor* h = named(layer_norm(ctx, x, w.dec_final_norm, nullptr), "dec.out_before_head", tap);
  vt::Tensor* logits = named(vt::mul_mat(ctx, w.lm_head, h), "dec.logits_raw", tap);
  if (!want_argmax) {
    g.out = named(vt::log_soft_max(ctx, logits), "dec.logits", tap);
    vt::set_output(g.out);
    vt::build_forward_expand(g.graph, g.out);
    return g;
  }
  const int64_t V = logits->ne[0];
  g.out = n_tokens == 1 ? logits
                        : vt::cont(ctx, vt::view_2d(ctx, logits, V, 1, logits->nb[1],
                                                    static_cast<size_t>(n_tokens - 1) * logits->nb[1]));
  vt::set_output(g.out);
  g.argmax = named(vt::argmax(ctx, g.out), "dec.argmax", false);
  vt::set_output(g.argmax);
  vt::build_forward_expand(g.graph, g.argmax);
  return g;
}

transcribe_status run_adapter(MoonshineStreamingSession& s, const float* frames, int32_t T, int32_t offset, bool dump,
                              std::vector<float>& memory) {
  const MoonshineStreamingModel& m = s.smodel();
  const MoonshineStreamingHParams& hp = m.hparams;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  if (T < 1 || frames == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming adapter: invalid arg (ctx=%p, T_enc=%d)",
        static_cast<void*>(s.compute_ctx), T);
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  // The position table has max_position_embeddings rows; nothing is read past it.
  if (offset < 0 || int64_t{offset} + T > hp.max_position_embeddings) {
    log(TRANSCRIBE_LOG_ERROR,
        "moonshine_streaming adapter: positions %d to %lld exceed the position table (max_position_embeddings=%d)",
        offset, static_cast<long long>(int64_t{offset} + T - 1), hp.max_position_embeddings);
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  if (!hp.adapter_has_proj && hp.enc_d_model != hp.dec_d_model) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming adapter: enc_h (%d) != dec_h (%d) but adapter_has_proj=false",
        hp.enc_d_model, hp.dec_d_model);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const int64_t start = vt::time_us();
  if (!renew_ctx(s, 4, "moonshine_streaming adapter: compute context allocation failed \xE2\x80\x94 out of memory."))
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  vt::Context* ctx = s.compute_ctx;
  vt::Tensor* in = input(vt::new_tensor_2d(ctx, vt::Type::F32, hp.enc_d_model, T), "adapter.in");
  vt::Tensor* pos = input(vt::new_tensor_1d(ctx, vt::Type::I32, T), "adapter.pos_ids");
  vt::Tensor* rows = named(vt::get_rows(ctx, m.weights.pos_emb, pos), "adapter.pos_emb", dump);
  vt::Tensor* out = vt::add(ctx, in, rows);
  if (hp.adapter_has_proj) out = vt::mul_mat(ctx, m.weights.proj, out);
  out = named(out, "adapter.out", dump);
  vt::set_output(out);
  vt::Graph* graph = vt::new_graph_custom(ctx, 4096, false);
  if (graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  vt::build_forward_expand(graph, out);
  if (!place_graph(s, graph, "moonshine_streaming adapter: graph allocation failed \xE2\x80\x94 out of memory."))
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  vt::backend_tensor_set(in, frames, 0, static_cast<size_t>(hp.enc_d_model) * T * sizeof(float));
  std::vector<int32_t> ids(static_cast<size_t>(T));
  for (int32_t i = 0; i < T; ++i) ids[static_cast<size_t>(i)] = offset + i;
  vt::backend_tensor_set(pos, ids.data(), 0, ids.size() * sizeof(int32_t));
  if (!compute_graph(s, graph)) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming adapter: compute failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (dump) {
    dump_tensor("adapter.pos_emb", rows, "adapter.pos_emb");
    dump_tensor("adapter.out", out, "adapter.out");
  }
  memory.resize(static_cast<size_t>(hp.dec_d_model) * T);
  vt::backend_tensor_get(out, memory.data(), 0, memory.size() * sizeof(float));
  s.decode_us += vt::time_us() - start;
  return TRANSCRIBE_OK;
}

transcribe_status ensure_kv_cache(MoonshineStreamingSession& s, int32_t T) {
  const MoonshineStreamingModel& m = s.smodel();
  if (s.kv.buffer != nullptr && s.kv.n_batch == 1 && s.kv.n_cross == T) {
    s.kv.n_past = 0;
    s.kv.cross_ready = false;
    return TRANSCRIBE_OK;
  }
  moonshine::kv_cache_free(s.kv);
  const int32_t n_ctx = m.hparams.max_position_embeddings > 0 ? m.hparams.max_position_embeddings : 512;
  if (!moonshine::kv_cache_init(s.kv, m.backends.primary, n_ctx, T, m.hparams.dec_d_model, m.hparams.dec_n_layers,
                                moonshine::cache_type_for(s.compute_type))) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming: KV cache allocation failed \xE2\x80\x94 out of memory.");
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  return TRANSCRIBE_OK;
}

transcribe_status fill_cross(MoonshineStreamingSession& s, const std::vector<float>& memory, int32_t T) {
  const MoonshineStreamingModel& m = s.smodel();
  const int64_t start = vt::time_us();
  if (!renew_ctx(s, 4,
                 "moonshine_streaming decode: compute context allocation failed (cross_kv) \xE2\x80\x94 out of memory."))
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  const moonshine::MoonshineTensors t = shared_tensors(m.weights);
  const moonshine::CrossKvGraph g =
      moonshine::build_cross_kv_graph(s.compute_ctx, t, shared_hparams(m.hparams), s.kv, T);
  if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place_graph(s, g.graph, "moonshine_streaming decode: cross_kv graph allocation failed \xE2\x80\x94 out of memory."))
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  vt::backend_tensor_set(g.encoder_out, memory.data(), 0, memory.size() * sizeof(float));
  if (!compute_graph(s, g.graph)) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming decode: cross_kv compute failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  s.kv.cross_ready = true;
  s.decode_us += vt::time_us() - start;
  return TRANSCRIBE_OK;
}

transcribe_status decode_step(MoonshineStreamingSession& s, int32_t& n_past, int32_t token, bool dump,
                              const char* dump_name, int32_t& next) {
  const MoonshineStreamingModel& m = s.smodel();
  if (!renew_ctx(s, 4, "moonshine_streaming decode: compute context allocation failed (step) \xE2\x80\x94 out of memory."))
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  const DecoderGraph g = build_decoder_graph(s.compute_ctx, m, s.kv, 1, n_past, s.kv.n_cross, !dump, s.dec_flash);
  if (g.graph == nullptr || g.out == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place_graph(s, g.graph, "moonshine_streaming decode: step graph allocation failed \xE2\x80\x94 out of memory."))
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  vt::backend_tensor_set(g.token_ids, &token, 0, sizeof(int32_t));
  vt::backend_tensor_set(g.pos_ids, &n_past, 0, sizeof(int32_t));
  if (!compute_graph(s, g.graph)) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming decode: decoder compute failed (n_past=%d)", n_past);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (dump && n_past == 0)
    for (const char* name : {"dec.token_emb", "dec.embed_sum", "dec.block.0.out", "dec.out_before_head",
                             "dec.logits_raw", "dec.logits"})
      dump_tensor(name, vt::graph_get_tensor(g.graph, name), name);
  if (g.argmax != nullptr) {
    vt::backend_tensor_get(g.argmax, &next, 0, sizeof(int32_t));
  } else {
    std::vector<float> row(static_cast<size_t>(g.out->ne[0]));
    vt::backend_tensor_get(g.out, row.data(), 0, row.size() * sizeof(float));
    next = static_cast<int32_t>(std::max_element(row.begin(), row.end()) - row.begin());
    if (dump_name != nullptr) dump_tensor(dump_name, vt::graph_get_tensor(g.graph, "dec.logits_raw"), dump_name);
  }
  s.kv.n_past = ++n_past;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::moonshine_streaming

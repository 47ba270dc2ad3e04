// Building the moonshine graphs (records and layouts: graphs.h, kv_cache.h).
#include "graphs.h"

#include <cmath>
#include <cstdio>

#include "debug_dump.h"
#include "log.h"
#include "nn.h"

namespace transcribe::moonshine {
namespace {

// The attention geometry shared by every graph of one model half.
struct Heads {
  int H = 0, h = 0, hp = 0, n_rot = 0;
  float theta = 0.0f;
};

Heads heads_of(const MoonshineHParams& hp, int D, int H) {
  Heads a;
  a.H = H;
  a.h = D / H;
  a.hp = padded_head_dim(a.h, hp.pad_head_dim_to_multiple_of);
  a.n_rot = rotary_dims(a.h, hp.partial_rotary_factor);
  a.theta = hp.rope_theta;
  return a;
}

vt::Tensor* named(vt::Tensor* t, const char* name, bool tap) {
  nn_set_name(t, name);
  return tap && t ? debug_dump_tag(t) : t;
}

vt::Tensor* input(vt::Tensor* t, const char* name) {
  vt::set_name(t, name);
  vt::set_input(t);
  return t;
}

// Rotary encoding of adjacent pairs over the first n_rot dimensions of x [h, H, T].
vt::Tensor* rope(vt::Context* ctx, vt::Tensor* x, vt::Tensor* pos, const Heads& a) {
  return vt::rope_ext(ctx, x, pos, nullptr, a.n_rot, vt::kRopeModeNormal, 0, a.theta, 1.0f, 0.0f, 1.0f, 32.0f, 1.0f);
}

// Zero-padded to hp along the head dimension when hp > h, and contiguous unless flash attention
// reads it as it is (the attention kernel takes permuted and strided views).
vt::Tensor* prep(vt::Context* ctx, vt::Tensor* x, const Heads& a, bool flash) {
  if (flash && a.hp <= a.h) return x;
  x = vt::cont(ctx, x);
  if (a.hp <= a.h) return x;
  if (x->type != vt::Type::F32) x = vt::cast(ctx, x, vt::Type::F32);
  return vt::pad(ctx, x, a.hp - a.h, 0, 0, 0);
}

// q [hp, Tq, H, B], k and v [hp, Tk, H, B] → [D, Tq·B]; the scale stays 1/√h when padded.
vt::Tensor* attend(vt::Context* ctx, vt::Tensor* q, vt::Tensor* k, vt::Tensor* v, vt::Tensor* mask, const Heads& a,
                   bool flash) {
  const float scale = 1.0f / std::sqrt(static_cast<float>(a.h));
  const int64_t Tq = q->ne[1] * q->ne[3];
  vt::Tensor* out = nullptr;  // [hp, H, Tq]
  if (flash) {
    out = vt::reshape_3d(ctx, vt::flash_attn_ext(ctx, q, k, v, mask, scale, 0.0f, 0.0f), a.hp, a.H, Tq);
  } else {
    vt::Tensor* p = vt::soft_max_ext(ctx, vt::mul_mat(ctx, k, q), mask, scale, 0.0f);
    vt::Tensor* vt_ = vt::cont(ctx, vt::permute(ctx, v, 1, 0, 2, 3));
    out = vt::cont(ctx, vt::permute(ctx, vt::mul_mat(ctx, vt_, p), 0, 2, 1, 3));
  }
  if (a.hp > a.h) out = vt::cont(ctx, vt::view_3d(ctx, out, a.h, a.H, Tq, out->nb[1], out->nb[2], 0));
  return vt::reshape_2d(ctx, out, int64_t{a.h} * a.H, Tq);
}

// [D, T] → [h, H, T].
vt::Tensor* split(vt::Context* ctx, vt::Tensor* x, const Heads& a) {
  return vt::reshape_3d(ctx, x, a.h, a.H, x->ne[1]);
}

// [h, H, T] → [h, T, H].
vt::Tensor* by_head(vt::Context* ctx, vt::Tensor* x) { return vt::permute(ctx, x, 0, 2, 1, 3); }

// Rows [first, first + n) of layer block `offset_rows` in a one-dimensional cache, as [h, n, H].
vt::Tensor* cache_rows(vt::Context* ctx, vt::Tensor* cache, const Heads& a, int64_t n, size_t offset_rows) {
  const size_t es = vt::element_size(cache), D = static_cast<size_t>(a.h) * a.H;
  return vt::view_3d(ctx, cache, a.h, n, a.H, D * es, static_cast<size_t>(a.h) * es, offset_rows * D * es);
}

vt::Tensor* head(vt::Context* ctx, const MoonshineTensors& t, vt::Tensor* x, vt::Tensor** before) {
  vt::Tensor* n = layer_norm(ctx, x, t.dec_final_norm, nullptr);
  if (before) *before = n;
  return vt::mul_mat(ctx, t.lm_head != nullptr ? t.lm_head : t.token_embd, n);
}

}  // namespace

int32_t encoder_frames(const MoonshineHParams& hp, int64_t n) {
  if (hp.conv_kernel_sizes.size() < 3 || hp.conv_strides.size() < 3) return 0;
  int64_t len = n;
  for (int i = 0; i < 3; ++i) {
    const int64_t k = hp.conv_kernel_sizes[static_cast<size_t>(i)], s = hp.conv_strides[static_cast<size_t>(i)];
    if (len < k || s < 1) return 0;
    len = (len - k) / s + 1;
  }
  return static_cast<int32_t>(len);
}

vt::Tensor* gated_ffn(vt::Context* ctx, vt::Tensor* x, vt::Tensor* fc1, vt::Tensor* fc1_b, vt::Tensor* fc2,
                      vt::Tensor* fc2_b, int Fd) {
  vt::Tensor* u = vt::add(ctx, vt::mul_mat(ctx, fc1, x), fc1_b);  // [value; gate] of Fd each
  if (u == nullptr || u->ne[0] != 2 * int64_t{Fd}) return nullptr;
  return vt::add(ctx, vt::mul_mat(ctx, fc2, vt::glu(ctx, u, vt::GluOp::Silu, true)), fc2_b);
}

vt::Tensor* cross_attention(vt::Context* ctx, vt::Tensor* y, const MoonshineKvCache& kv, vt::Tensor* q_w,
                            vt::Tensor* out_w, const MoonshineHParams& hp, int H, int D, int l, int T_enc, bool flash) {
  const Heads a = heads_of(hp, D, H);
  vt::Tensor* q = prep(ctx, by_head(ctx, split(ctx, vt::mul_mat(ctx, q_w, y), a)), a, flash);
  const size_t start = static_cast<size_t>(l) * static_cast<size_t>(T_enc);
  vt::Tensor* k = prep(ctx, cache_rows(ctx, kv.k_cross, a, T_enc, start), a, flash);
  vt::Tensor* v = prep(ctx, cache_rows(ctx, kv.v_cross, a, T_enc, start), a, flash);
  return vt::mul_mat(ctx, out_w, attend(ctx, q, k, v, nullptr, a, flash));
}

EncoderGraph build_encoder_graph(vt::Context* ctx, const MoonshineTensors& t, const MoonshineHParams& hp, int n,
                                 bool flash) {
  EncoderGraph g;
  if (ctx == nullptr || n <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine encoder: invalid arg (ctx=%p, n_samples=%d)", static_cast<void*>(ctx), n);
    return g;
  }
  const int32_t T_enc = encoder_frames(hp, n);
  if (T_enc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine encoder: input too short (n_samples=%d produces T_enc<=0)", n);
    return g;
  }
  g.T_enc = T_enc;
  const int D = hp.enc_d_model;
  const auto& s = hp.conv_strides;
  g.audio_in = debug_dump_tag(input(vt::new_tensor_1d(ctx, vt::Type::F32, n), "enc.audio.in"));
  g.pos_ids = input(vt::new_tensor_1d(ctx, vt::Type::I32, T_enc), "enc.pos_ids");
  // The stem keeps the channels first ([C, T], as the blocks take them): each convolution reads its
  // input through a transposed view, and its product comes out in that layout.
  const auto stem = [&](vt::Tensor* w, vt::Tensor* in, int stride) {
    vt::Tensor* y = conv1d_channels_first(ctx, w, in, stride, 0, 1);
    return y ? vt::reshape_2d(ctx, y, y->ne[0], y->ne[1]) : nullptr;
  };
  vt::Tensor* x = vt::tanh(ctx, stem(t.conv0_w, vt::reshape_2d(ctx, g.audio_in, n, 1), s[0]));
  g.conv1_out = named(x, "enc.conv1.out", true);
  const int64_t T1 = g.conv1_out->ne[1];
  x = vt::group_norm(ctx, vt::reshape_4d(ctx, g.conv1_out, D, T1, 1, 1), hp.groupnorm_num_groups, hp.groupnorm_eps);
  x = vt::add(ctx, vt::mul(ctx, vt::reshape_2d(ctx, x, D, T1), t.conv_norm_w), t.conv_norm_b);
  g.groupnorm_out = named(x, "enc.groupnorm.out", true);
  x = vt::gelu_erf(ctx, vt::add(ctx, stem(t.conv1_w, vt::transpose(ctx, x), s[1]), t.conv1_b));
  g.conv2_out = named(x, "enc.conv2.out", true);
  x = vt::gelu_erf(ctx, vt::add(ctx, stem(t.conv2_w, vt::transpose(ctx, x), s[2]), t.conv2_b));
  x = g.conv3_out = named(x, "enc.conv3.out", true);
  const Heads a = heads_of(hp, D, hp.enc_n_heads);
  for (size_t i = 0; i < t.enc_blocks.size(); ++i) {
    const MoonshineEncoderBlock& b = t.enc_blocks[i];
    vt::Tensor* y = layer_norm(ctx, x, b.norm_attn, nullptr);
    vt::Tensor* q = rope(ctx, split(ctx, vt::mul_mat(ctx, b.q, y), a), g.pos_ids, a);
    vt::Tensor* k = rope(ctx, split(ctx, vt::mul_mat(ctx, b.k, y), a), g.pos_ids, a);
    vt::Tensor* v = split(ctx, vt::mul_mat(ctx, b.v, y), a);
    vt::Tensor* att = attend(ctx, prep(ctx, by_head(ctx, q), a, flash), prep(ctx, by_head(ctx, k), a, flash),
                             prep(ctx, by_head(ctx, v), a, flash), nullptr, a, flash);
    x = vt::add(ctx, x, vt::mul_mat(ctx, b.out, att));
    y = layer_norm(ctx, x, b.norm_ffn, nullptr);
    y = vt::gelu_erf(ctx, vt::add(ctx, vt::mul_mat(ctx, b.fc1, y), b.fc1_b));
    x = vt::add(ctx, x, vt::add(ctx, vt::mul_mat(ctx, b.fc2, y), b.fc2_b));
    char name[64];
    std::snprintf(name, sizeof name, "enc.block.%zu.out", i);
    x = named(x, name, true);
    g.block_outs.push_back(x);
  }
  g.out = g.final = named(layer_norm(ctx, x, t.enc_final_norm, nullptr), "enc.final", true);
  vt::set_output(g.out);
  g.graph = vt::new_graph_custom(ctx, 8192, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine encoder: ggml_new_graph_custom failed");
    return g;
  }
  vt::build_forward_expand(g.graph, g.out);
  return g;
}

CrossKvGraph build_cross_kv_graph(vt::Context* ctx, const MoonshineTensors& t, const MoonshineHParams& hp,
                                  const MoonshineKvCache& kv, int T_enc) {
  CrossKvGraph g;
  if (ctx == nullptr || T_enc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine cross_kv: invalid arg (ctx=%p, T_enc=%d)", static_cast<void*>(ctx), T_enc);
    return g;
  }
  const int D = hp.dec_d_model;
  g.encoder_out = input(vt::new_tensor_2d(ctx, vt::Type::F32, D, T_enc), "dec.encoder_out");
  vt::Graph* graph = vt::new_graph_custom(ctx, 4096, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine cross_kv: ggml_new_graph_custom failed");
    return g;
  }
  const size_t es_k = vt::element_size(kv.k_cross), es_v = vt::element_size(kv.v_cross);
  for (size_t l = 0; l < t.dec_blocks.size(); ++l) {
    const MoonshineDecoderBlock& b = t.dec_blocks[l];
    const size_t start = l * static_cast<size_t>(D) * static_cast<size_t>(T_enc);
    const int64_t count = int64_t{D} * T_enc;
    vt::build_forward_expand(graph, vt::cpy(ctx, vt::mul_mat(ctx, b.cross_k, g.encoder_out),
                                            vt::view_1d(ctx, kv.k_cross, count, start * es_k)));
    vt::build_forward_expand(graph, vt::cpy(ctx, vt::mul_mat(ctx, b.cross_v, g.encoder_out),
                                            vt::view_1d(ctx, kv.v_cross, count, start * es_v)));
  }
  g.graph = graph;
  return g;
}

CrossKvGraph build_cross_kv_graph_batched(vt::Context* ctx, const MoonshineTensors& t, const MoonshineHParams& hp,
                                          const MoonshineKvCache& kv, int T_max, int B) {
  CrossKvGraph g;
  if (ctx == nullptr || T_max <= 0 || B <= 0) return g;
  const int D = hp.dec_d_model;
  g.encoder_out = input(vt::new_tensor_3d(ctx, vt::Type::F32, D, T_max, B), "dec.encoder_out");
  vt::Graph* graph = vt::new_graph_custom(ctx, 8192, false);
  if (graph == nullptr) return g;
  vt::Tensor* enc = vt::reshape_2d(ctx, g.encoder_out, D, int64_t{T_max} * B);
  for (size_t l = 0; l < t.dec_blocks.size(); ++l) {
    const MoonshineDecoderBlock& b = t.dec_blocks[l];
    for (auto [w, cache] : {std::pair{b.cross_k, kv.k_cross}, std::pair{b.cross_v, kv.v_cross}}) {
      const size_t es = vt::element_size(cache), start = l * static_cast<size_t>(D) * T_max * B;
      vt::Tensor* dst = vt::view_3d(ctx, cache, D, T_max, B, D * es, static_cast<size_t>(D) * T_max * es, start * es);
      vt::Tensor* src = vt::reshape_3d(ctx, vt::mul_mat(ctx, w, enc), D, T_max, B);
      vt::build_forward_expand(graph, vt::cpy(ctx, src, dst));
    }
  }
  g.graph = graph;
  return g;
}

DecoderKvGraph build_decoder_kv_graph(vt::Context* ctx, const MoonshineTensors& t, const MoonshineHParams& hp,
                                      const MoonshineKvCache& kv, int n_tokens, int n_past, int T_enc,
                                      bool want_argmax, bool flash) {
  DecoderKvGraph g;
  if (ctx == nullptr || n_tokens <= 0 || T_enc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine decoder_kv: invalid arg (ctx=%p, n_tokens=%d, T_enc=%d)",
        static_cast<void*>(ctx), n_tokens, T_enc);
    return g;
  }
  const int n_kv = n_past + n_tokens;
  if (n_kv > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine decoder_kv: n_kv=%d exceeds n_ctx=%d", n_kv, kv.n_ctx);
    return g;
  }
  const int D = hp.dec_d_model;
  const Heads a = heads_of(hp, D, hp.dec_n_heads);
  const bool tap = n_past == 0;
  g.token_ids = input(vt::new_tensor_1d(ctx, vt::Type::I32, n_tokens), "dec.token_ids");
  g.pos_ids = input(vt::new_tensor_1d(ctx, vt::Type::I32, n_tokens), "dec.pos_ids");
  vt::Tensor* mask = nullptr;
  if (n_tokens >= 2) {
    g.causal_mask = input(vt::new_tensor_2d(ctx, vt::Type::F32, n_kv, n_tokens), "dec.causal_mask");
    mask = vt::cast(ctx, g.causal_mask, vt::Type::F16);
  }
  g.tok_emb = named(vt::get_rows(ctx, t.token_embd, g.token_ids), "dec.token_emb", tap);
  vt::Tensor* x = g.embed_sum = named(vt::scale(ctx, g.tok_emb, 1.0f), "dec.embed_sum", tap);
  g.graph = vt::new_graph_custom(ctx, 8192, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine decoder_kv: ggml_new_graph_custom failed");
    return g;
  }
  const size_t es_k = vt::element_size(kv.k_self), es_v = vt::element_size(kv.v_self);
  for (size_t l = 0; l < t.dec_blocks.size(); ++l) {
    const MoonshineDecoderBlock& b = t.dec_blocks[l];
    vt::Tensor* y = layer_norm(ctx, x, b.norm_self, nullptr);
    vt::Tensor* q = rope(ctx, split(ctx, vt::mul_mat(ctx, b.self_q, y), a), g.pos_ids, a);
    vt::Tensor* k = rope(ctx, split(ctx, vt::mul_mat(ctx, b.self_k, y), a), g.pos_ids, a);
    vt::Tensor* v = vt::mul_mat(ctx, b.self_v, y);
    const size_t layer = l * static_cast<size_t>(kv.n_ctx);
    const size_t start = (layer + static_cast<size_t>(n_past)) * D;
    const int64_t count = int64_t{n_tokens} * D;
    vt::build_forward_expand(g.graph, vt::cpy(ctx, k, vt::view_1d(ctx, kv.k_self, count, start * es_k)));
    vt::build_forward_expand(g.graph, vt::cpy(ctx, v, vt::view_1d(ctx, kv.v_self, count, start * es_v)));
    vt::Tensor* kr = prep(ctx, cache_rows(ctx, kv.k_self, a, n_kv, layer), a, flash);
    vt::Tensor* vr = prep(ctx, cache_rows(ctx, kv.v_self, a, n_kv, layer), a, flash);
    x = vt::add(ctx, x, vt::mul_mat(ctx, b.self_out, attend(ctx, prep(ctx, by_head(ctx, q), a, flash), kr, vr, mask, a, flash)));
    x = vt::add(ctx, x, cross_attention(ctx, layer_norm(ctx, x, b.norm_cross, nullptr), kv, b.cross_q, b.cross_out, hp,
                                        a.H, D, static_cast<int>(l), T_enc, flash));
    x = vt::add(ctx, x, gated_ffn(ctx, layer_norm(ctx, x, b.norm_ffn, nullptr), b.fc1, b.fc1_b, b.fc2, b.fc2_b,
                                  hp.dec_ffn_dim));
    char name[64];
    std::snprintf(name, sizeof name, "dec.block.%zu.out", l);
    x = named(x, name, tap);
    g.block_outs.push_back(x);
  }
  g.logits_raw = named(head(ctx, t, x, &g.out_before_head), "dec.logits_raw", tap);
  named(g.out_before_head, "dec.out_before_head", tap);
  if (!want_argmax) {
    g.out = g.logits = named(vt::log(ctx, vt::soft_max(ctx, g.logits_raw)), "dec.logits", tap);
    vt::set_output(g.out);
    vt::build_forward_expand(g.graph, g.out);
    return g;
  }
  g.out = g.logits_raw;
  if (n_tokens >= 2) {
    const int64_t V = g.logits_raw->ne[0];
    g.out = vt::cont(ctx, vt::view_2d(ctx, g.logits_raw, V, 1, g.logits_raw->nb[1],
                                      static_cast<size_t>(n_tokens - 1) * g.logits_raw->nb[1]));
  }
  vt::set_output(g.out);
  g.argmax = named(vt::argmax(ctx, g.out), "dec.argmax", false);
  vt::set_output(g.argmax);
  vt::build_forward_expand(g.graph, g.argmax);
  return g;
}

StepGraph build_step_graph(vt::Context* ctx, const MoonshineTensors& t, const MoonshineHParams& hp,
                           const MoonshineKvCache& kv, int max_n_kv, int T_enc, bool flash) {
  StepGraph g;
  g.max_n_kv = max_n_kv;
  if (ctx == nullptr || max_n_kv <= 0 || T_enc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine step: invalid arg (max_n_kv=%d, T_enc=%d)", max_n_kv, T_enc);
    return g;
  }
  if (max_n_kv > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine step: max_n_kv=%d exceeds kv_cache.n_ctx=%d", max_n_kv, kv.n_ctx);
    return g;
  }
  const int D = hp.dec_d_model;
  const Heads a = heads_of(hp, D, hp.dec_n_heads);
  g.token_id = input(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.token_id");
  g.pos_id = input(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.pos_id");
  g.kv_idx = input(vt::new_tensor_1d(ctx, vt::Type::I64, 1), "step.kv_idx");
  g.mask = input(vt::new_tensor_2d(ctx, vt::Type::F16, max_n_kv, 1), "step.mask");
  vt::Graph* graph = vt::new_graph_custom(ctx, 8192, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine step: ggml_new_graph_custom failed");
    return g;
  }
  vt::Tensor* x = vt::get_rows(ctx, t.token_embd, g.token_id);
  for (size_t l = 0; l < t.dec_blocks.size(); ++l) {
    const MoonshineDecoderBlock& b = t.dec_blocks[l];
    vt::Tensor* y = layer_norm(ctx, x, b.norm_self, nullptr);
    vt::Tensor* q = rope(ctx, split(ctx, vt::mul_mat(ctx, b.self_q, y), a), g.pos_id, a);
    vt::Tensor* k = vt::reshape_2d(ctx, rope(ctx, split(ctx, vt::mul_mat(ctx, b.self_k, y), a), g.pos_id, a), D, 1);
    vt::Tensor* v = vt::mul_mat(ctx, b.self_v, y);
    const size_t layer = l * static_cast<size_t>(kv.n_ctx);
    for (auto [src, cache] : {std::pair{k, kv.k_self}, std::pair{v, kv.v_self}}) {
      const size_t es = vt::element_size(cache);
      vt::Tensor* rows = vt::view_2d(ctx, cache, D, kv.n_ctx, D * es, layer * D * es);
      vt::build_forward_expand(graph, vt::set_rows(ctx, rows, src, g.kv_idx));
    }
    vt::Tensor* kr = prep(ctx, cache_rows(ctx, kv.k_self, a, max_n_kv, layer), a, flash);
    vt::Tensor* vr = prep(ctx, cache_rows(ctx, kv.v_self, a, max_n_kv, layer), a, flash);
    x = vt::add(ctx, x, vt::mul_mat(ctx, b.self_out, attend(ctx, prep(ctx, by_head(ctx, q), a, flash), kr, vr, g.mask, a, flash)));
    x = vt::add(ctx, x, cross_attention(ctx, layer_norm(ctx, x, b.norm_cross, nullptr), kv, b.cross_q, b.cross_out, hp,
                                        a.H, D, static_cast<int>(l), T_enc, flash));
    x = vt::add(ctx, x, gated_ffn(ctx, layer_norm(ctx, x, b.norm_ffn, nullptr), b.fc1, b.fc1_b, b.fc2, b.fc2_b,
                                  hp.dec_ffn_dim));
  }
  g.argmax = named(vt::argmax(ctx, head(ctx, t, x, nullptr)), "step.argmax", false);
  vt::set_output(g.argmax);
  vt::build_forward_expand(graph, g.argmax);
  g.graph = graph;
  return g;
}

BatchedStepGraph build_step_graph_batched(vt::Context* ctx, const MoonshineTensors& t, const MoonshineHParams& hp,
                                          const MoonshineKvCache& kv, int max_n_kv, int T_max, int B, bool flash) {
  BatchedStepGraph g;
  if (ctx == nullptr || max_n_kv <= 0 || T_max <= 0 || B <= 0) return g;
  if (!flash) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine step(batched): requires flash path");
    return g;
  }
  g.max_n_kv = max_n_kv;
  g.n_batch = B;
  const int D = hp.dec_d_model;
  const Heads a = heads_of(hp, D, hp.dec_n_heads);
  g.token_ids = input(vt::new_tensor_1d(ctx, vt::Type::I32, B), "step.token_ids");
  g.pos_ids = input(vt::new_tensor_1d(ctx, vt::Type::I32, B), "step.pos_ids");
  g.kv_idx = input(vt::new_tensor_2d(ctx, vt::Type::I64, 1, B), "step.kv_idx");
  g.self_mask = input(vt::new_tensor_4d(ctx, vt::Type::F16, max_n_kv, 1, 1, B), "step.self_mask");
  g.cross_mask = input(vt::new_tensor_4d(ctx, vt::Type::F16, T_max, 1, 1, B), "step.cross_mask");
  vt::Graph* graph = vt::new_graph_custom(ctx, 16384, false);
  if (graph == nullptr) return g;
  const size_t n_ctx = static_cast<size_t>(kv.n_ctx), hs = static_cast<size_t>(a.h);
  // [h, rows, H, B] of one layer's part with utterance stride `utt` rows.
  const auto heads4 = [&](vt::Tensor* cache, int64_t rows, size_t utt, size_t start) {
    const size_t es = vt::element_size(cache);
    return prep(ctx, vt::view_4d(ctx, cache, a.h, rows, a.H, B, D * es, hs * es, utt * D * es, start * D * es), a, true);
  };
  const auto queries = [&](vt::Tensor* q) {  // [h, H, B] → [hp, 1, H, B]
    return prep(ctx, vt::permute(ctx, vt::reshape_4d(ctx, q, a.h, a.H, 1, B), 0, 2, 1, 3), a, true);
  };
  vt::Tensor* x = vt::get_rows(ctx, t.token_embd, g.token_ids);
  for (size_t l = 0; l < t.dec_blocks.size(); ++l) {
    const MoonshineDecoderBlock& b = t.dec_blocks[l];
    vt::Tensor* y = layer_norm(ctx, x, b.norm_self, nullptr);
    vt::Tensor* q = rope(ctx, split(ctx, vt::mul_mat(ctx, b.self_q, y), a), g.pos_ids, a);
    vt::Tensor* k = rope(ctx, split(ctx, vt::mul_mat(ctx, b.self_k, y), a), g.pos_ids, a);
    vt::Tensor* v = vt::mul_mat(ctx, b.self_v, y);
    const size_t self_start = l * static_cast<size_t>(B) * n_ctx;
    for (auto [src, cache] : {std::pair{k, kv.k_self}, std::pair{v, kv.v_self}}) {
      const size_t es = vt::element_size(cache);
      vt::Tensor* rows = vt::view_3d(ctx, cache, D, kv.n_ctx, B, D * es, n_ctx * D * es, self_start * D * es);
      vt::build_forward_expand(graph, vt::set_rows(ctx, rows, vt::reshape_3d(ctx, src, D, 1, B), g.kv_idx));
    }
    vt::Tensor* kr = heads4(kv.k_self, max_n_kv, n_ctx, self_start);
    vt::Tensor* vr = heads4(kv.v_self, max_n_kv, n_ctx, self_start);
    x = vt::add(ctx, x, vt::mul_mat(ctx, b.self_out, attend(ctx, queries(q), kr, vr, g.self_mask, a, true)));
    vt::Tensor* cq = split(ctx, vt::mul_mat(ctx, b.cross_q, layer_norm(ctx, x, b.norm_cross, nullptr)), a);
    const size_t cross_start = l * static_cast<size_t>(B) * static_cast<size_t>(T_max);
    vt::Tensor* ck = heads4(kv.k_cross, T_max, static_cast<size_t>(T_max), cross_start);
    vt::Tensor* cv = heads4(kv.v_cross, T_max, static_cast<size_t>(T_max), cross_start);
    x = vt::add(ctx, x, vt::mul_mat(ctx, b.cross_out, attend(ctx, queries(cq), ck, cv, g.cross_mask, a, true)));
    x = vt::add(ctx, x, gated_ffn(ctx, layer_norm(ctx, x, b.norm_ffn, nullptr), b.fc1, b.fc1_b, b.fc2, b.fc2_b,
                                  hp.dec_ffn_dim));
  }
  g.argmax = named(vt::argmax(ctx, head(ctx, t, x, nullptr)), "step.argmax", false);
  vt::set_output(g.argmax);
  vt::build_forward_expand(graph, g.argmax);
  g.graph = graph;
  return g;
}

}  // namespace transcribe::moonshine

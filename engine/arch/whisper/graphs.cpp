// Building the whisper graphs (layouts and caches: graphs.h, kv_cache.h).
#include "graphs.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "debug_dump.h"
#include "log.h"
#include "nn.h"

namespace transcribe::whisper {
namespace {

vt::Tensor* linear(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, vt::Tensor* b) {
  vt::Tensor* y = vt::mul_mat(ctx, w, x);
  return b ? vt::add(ctx, y, b) : y;
}

// [D, T] → [hd, T, H].
vt::Tensor* split(vt::Context* ctx, vt::Tensor* x, int hd, int H, int64_t T) {
  return vt::permute(ctx, vt::reshape_3d(ctx, x, hd, H, T), 0, 2, 1, 3);
}

vt::Tensor* f16_mask(vt::Context* ctx, vt::Tensor* mask) { return mask ? vt::cast(ctx, mask, vt::Type::F16) : nullptr; }

// Attention of q [hd, Tq, H] over k, v [hd, Tk, H]; result [D, Tq].
vt::Tensor* attend(vt::Context* ctx, vt::Tensor* q, vt::Tensor* k, vt::Tensor* v, vt::Tensor* mask, int hd, int H,
                   bool flash) {
  const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
  const int64_t Tq = q->ne[1];
  vt::Tensor* out = nullptr;
  if (flash) {
    out = vt::flash_attn_ext(ctx, q, k, v, mask, scale, 0.0f, 0.0f);
  } else {
    vt::Tensor* w = vt::soft_max_ext(ctx, vt::mul_mat(ctx, k, q), mask, scale, 0.0f);
    vt::Tensor* vt_ = vt::cont(ctx, vt::permute(ctx, v, 1, 0, 2, 3));
    out = vt::cont(ctx, vt::permute(ctx, vt::mul_mat(ctx, vt_, w), 0, 2, 1, 3));
  }
  return vt::reshape_2d(ctx, out, int64_t{hd} * H, Tq);
}

struct Proj {
  vt::Tensor *q_w, *q_b, *k_w, *v_w, *v_b, *o_w, *o_b;
};

vt::Tensor* attention_full(vt::Context* ctx, vt::Tensor* x, vt::Tensor* src, vt::Tensor* mask, const Proj& p, int H,
                           bool flash) {
  if (src == nullptr) src = x;
  const int hd = static_cast<int>(x->ne[0]) / H;
  // Flash attention reads the heads through the permuted views; the products need them whole.
  const auto heads = [&](vt::Tensor* y, int64_t T) {
    vt::Tensor* view = split(ctx, y, hd, H, T);
    return flash ? view : vt::cont(ctx, view);
  };
  vt::Tensor* q = heads(linear(ctx, x, p.q_w, p.q_b), x->ne[1]);
  vt::Tensor* k = heads(vt::mul_mat(ctx, p.k_w, src), src->ne[1]);
  vt::Tensor* v = heads(linear(ctx, src, p.v_w, p.v_b), src->ne[1]);
  return linear(ctx, attend(ctx, q, k, v, mask, hd, H, flash), p.o_w, p.o_b);
}

// One convolution of the stem (kernel 3, padding 1) with its bias and GELU, over x [C_in, L] and
// giving [C_out, L_out]: the unfold reads x through a transposed view and the kernel rows times the
// unfolded columns come out in that layout, so no copy turns either around.
vt::Tensor* stem_conv(vt::Context* ctx, vt::Tensor* kernel, vt::Tensor* bias, vt::Tensor* x, int stride) {
  vt::Tensor* unfold = vt::im2col(ctx, kernel, vt::transpose(ctx, x), stride, 0, 1, 0, 1, 0, false, vt::Type::F32);
  if (unfold == nullptr) return nullptr;
  vt::Tensor* rows = vt::reshape_2d(ctx, kernel, kernel->ne[0] * kernel->ne[1], kernel->ne[2]);
  vt::Tensor* y = mul_mat_f32acc(ctx, rows, vt::reshape_2d(ctx, unfold, unfold->ne[0], unfold->ne[1]));
  return vt::gelu_erf(ctx, vt::add(ctx, y, bias));
}

vt::Tensor* ffn(vt::Context* ctx, vt::Tensor* h, vt::Tensor* w1, vt::Tensor* b1, vt::Tensor* w2, vt::Tensor* b2) {
  return linear(ctx, vt::gelu_erf(ctx, linear(ctx, h, w1, b1)), w2, b2);
}

// A view of `len` positions of block `l` in a one-dimensional cache tensor laid out [D, rows].
vt::Tensor* cache_heads(vt::Context* ctx, vt::Tensor* cache, int D, int hd, int H, int64_t len, int64_t rows, int l) {
  const size_t es = vt::element_size(cache);
  return vt::view_3d(ctx, cache, hd, len, H, D * es, hd * es, static_cast<size_t>(l) * rows * D * es);
}

vt::Tensor* cross_attention_cached(vt::Context* ctx, vt::Tensor* x, const WhisperKvCache& kv, vt::Tensor* mask,
                                   const WhisperDecoderLayerTensors& b, int l, int T_enc, int H, bool flash) {
  const int D = static_cast<int>(x->ne[0]), hd = D / H;
  const int64_t Tc = cross_len(kv, T_enc);
  vt::Tensor* q = vt::cont(ctx, split(ctx, linear(ctx, x, b.cross_q_weight, b.cross_q_bias), hd, H, x->ne[1]));
  vt::Tensor* k = cache_heads(ctx, kv.kv_cross_k, D, hd, H, Tc, Tc, l);
  vt::Tensor* v = cache_heads(ctx, kv.kv_cross_v, D, hd, H, Tc, Tc, l);
  return linear(ctx, attend(ctx, q, k, v, mask, hd, H, flash), b.cross_out_weight, b.cross_out_bias);
}

Proj self_proj(const WhisperDecoderLayerTensors& b) {
  return {b.self_q_weight, b.self_q_bias, b.self_k_weight, b.self_v_weight, b.self_v_bias, b.self_out_weight, b.self_out_bias};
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

// The first `n` rows of a position table, or the table itself.
vt::Tensor* first_rows(vt::Context* ctx, vt::Tensor* table, int64_t n) {
  return n == table->ne[1] ? table : vt::view_2d(ctx, table, table->ne[0], n, table->nb[1], 0);
}

// Final norm and the tied output projection.
vt::Tensor* head(vt::Context* ctx, const WhisperTensors& t, vt::Tensor* x, vt::Tensor** before) {
  vt::Tensor* n = layer_norm(ctx, x, t.dec_final_norm_weight, t.dec_final_norm_bias);
  if (before) *before = n;
  return vt::mul_mat(ctx, t.dec_token_embd, n);
}

}  // namespace

EncoderGraph build_encoder_graph(vt::Context* ctx, const WhisperTensors& t, const WhisperHParams& hp,
                                 int n_mel_frames, bool flash) {
  EncoderGraph g;
  if (ctx == nullptr || n_mel_frames <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "whisper encoder: invalid arg (ctx=%p, n_mel_frames=%d)", static_cast<void*>(ctx),
        n_mel_frames);
    return g;
  }
  if (n_mel_frames % 2 != 0) {
    log(TRANSCRIBE_LOG_ERROR, "whisper encoder: n_mel_frames=%d must be even (stride-2 conv2 would produce fractional T_enc)",
        n_mel_frames);
    return g;
  }
  const int T_enc = n_mel_frames / 2, H = hp.enc_n_heads;
  if (T_enc > hp.max_source_positions) {
    log(TRANSCRIBE_LOG_ERROR, "whisper encoder: T_enc=%d exceeds max_source_positions=%d", T_enc,
        hp.max_source_positions);
    return g;
  }
  vt::Tensor* mel = input(vt::new_tensor_2d(ctx, vt::Type::F32, hp.num_mel_bins, n_mel_frames), "enc.mel.in");
  g.input = g.mel_in = debug_dump_tag(mel);
  g.conv1_out = named(stem_conv(ctx, t.conv0_weight, t.conv0_bias, mel, 1), "enc.conv1.out", true);
  g.conv2_out = named(stem_conv(ctx, t.conv1_weight, t.conv1_bias, g.conv1_out, 2), "enc.conv2.out", true);
  g.pos_emb = named(first_rows(ctx, t.enc_pos_emb, T_enc), "enc.pos_emb", true);
  vt::Tensor* x = g.embed_out = named(vt::add(ctx, g.conv2_out, g.pos_emb), "enc.embed.out", true);
  for (size_t i = 0; i < t.enc_layers.size(); ++i) {
    const WhisperEncoderLayerTensors& b = t.enc_layers[i];
    const Proj p{b.attn_q_weight, b.attn_q_bias, b.attn_k_weight, b.attn_v_weight, b.attn_v_bias, b.attn_out_weight,
                 b.attn_out_bias};
    x = vt::add(ctx, x, attention_full(ctx, layer_norm(ctx, x, b.norm_attn_weight, b.norm_attn_bias), nullptr, nullptr,
                                       p, H, flash));
    vt::Tensor* h = layer_norm(ctx, x, b.norm_ffn_weight, b.norm_ffn_bias);
    x = vt::add(ctx, x, ffn(ctx, h, b.ffn_fc1_weight, b.ffn_fc1_bias, b.ffn_fc2_weight, b.ffn_fc2_bias));
    char name[64];
    std::snprintf(name, sizeof name, "enc.block.%zu.out", i);
    x = named(x, name, true);
    g.block_outs.push_back(x);
  }
  if (!g.block_outs.empty()) {
    g.first_block_out = g.block_outs.front();
    g.last_block_out = g.block_outs.back();
  }
  g.output = g.final = named(layer_norm(ctx, x, t.enc_final_norm_weight, t.enc_final_norm_bias), "enc.final", true);
  if (g.output) vt::set_output(g.output);
  g.graph = vt::new_graph_custom(ctx, 8192, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "whisper encoder: ggml_new_graph_custom failed");
    return g;
  }
  vt::build_forward_expand(g.graph, g.output);
  return g;
}

DecoderGraph build_decoder_graph(vt::Context* ctx, const WhisperTensors& t, const WhisperHParams& hp, int seq_len,
                                 int T_enc, bool flash) {
  DecoderGraph g;
  if (ctx == nullptr || seq_len <= 0 || T_enc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "whisper decoder: invalid arg (ctx=%p, seq_len=%d, T_enc=%d)", static_cast<void*>(ctx),
        seq_len, T_enc);
    return g;
  }
  if (seq_len > hp.max_target_positions) {
    log(TRANSCRIBE_LOG_ERROR, "whisper decoder: seq_len=%d exceeds max_target_positions=%d", seq_len,
        hp.max_target_positions);
    return g;
  }
  const int D = hp.dec_d_model, H = hp.dec_n_heads;
  g.token_ids = input(vt::new_tensor_1d(ctx, vt::Type::I32, seq_len), "dec.token_ids");
  g.encoder_out = input(vt::new_tensor_2d(ctx, vt::Type::F32, D, T_enc), "dec.encoder_out");
  if (seq_len >= 2)
    g.causal_mask = input(vt::new_tensor_2d(ctx, vt::Type::F32, seq_len, seq_len), "dec.causal_mask");
  vt::Tensor* mask = f16_mask(ctx, g.causal_mask);
  g.token_emb = named(vt::get_rows(ctx, t.dec_token_embd, g.token_ids), "dec.token_emb", true);
  g.pos_emb = named(first_rows(ctx, t.dec_pos_emb, seq_len), "dec.pos_emb", true);
  vt::Tensor* x = g.embed_sum = named(vt::add(ctx, g.token_emb, g.pos_emb), "dec.embed_sum", true);
  for (size_t i = 0; i < t.dec_layers.size(); ++i) {
    const WhisperDecoderLayerTensors& b = t.dec_layers[i];
    x = vt::add(ctx, x, attention_full(ctx, layer_norm(ctx, x, b.norm_self_weight, b.norm_self_bias), nullptr, mask,
                                       self_proj(b), H, flash));
    const Proj cross{b.cross_q_weight, b.cross_q_bias, b.cross_k_weight, b.cross_v_weight, b.cross_v_bias,
                     b.cross_out_weight, b.cross_out_bias};
    x = vt::add(ctx, x, attention_full(ctx, layer_norm(ctx, x, b.norm_cross_weight, b.norm_cross_bias), g.encoder_out,
                                       nullptr, cross, H, flash));
    vt::Tensor* h = layer_norm(ctx, x, b.norm_ffn_weight, b.norm_ffn_bias);
    x = vt::add(ctx, x, ffn(ctx, h, b.ffn_fc1_weight, b.ffn_fc1_bias, b.ffn_fc2_weight, b.ffn_fc2_bias));
    char name[64];
    std::snprintf(name, sizeof name, "dec.block.%zu.out", i);
    x = named(x, name, true);
    g.block_outs.push_back(x);
  }
  vt::Tensor* before = nullptr;
  g.logits_raw = named(head(ctx, t, x, &before), "dec.logits_raw", true);
  g.out_before_head = named(before, "dec.out_before_head", true);
  g.output = g.logits = named(vt::log(ctx, vt::soft_max(ctx, g.logits_raw)), "dec.logits", true);
  if (g.output) vt::set_output(g.output);
  g.graph = vt::new_graph_custom(ctx, 8192, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "whisper decoder: ggml_new_graph_custom failed");
    return g;
  }
  vt::build_forward_expand(g.graph, g.output);
  return g;
}

DecoderGraph build_cross_kv_graph(vt::Context* ctx, const WhisperTensors& t, const WhisperHParams& hp,
                                  const WhisperKvCache& kv, vt::Tensor* encoder_out, int T_enc) {
  DecoderGraph g;
  if (ctx == nullptr || encoder_out == nullptr || T_enc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "whisper cross_kv: invalid arg (ctx=%p, encoder_out=%p, T_enc=%d)",
        static_cast<void*>(ctx), static_cast<void*>(encoder_out), T_enc);
    return g;
  }
  const int D = hp.dec_d_model;
  const int64_t Tc = cross_len(kv, T_enc);
  vt::Tensor* enc = vt::view_2d(ctx, encoder_out, D, T_enc, encoder_out->nb[1], 0);
  g.encoder_out = named(enc, "dec.encoder_out", false);
  g.graph = vt::new_graph_custom(ctx, 4096, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "whisper cross_kv: ggml_new_graph_custom failed");
    return g;
  }
  for (size_t l = 0; l < t.dec_layers.size(); ++l) {
    const WhisperDecoderLayerTensors& b = t.dec_layers[l];
    vt::Tensor* k = vt::mul_mat(ctx, b.cross_k_weight, enc);
    vt::Tensor* v = linear(ctx, enc, b.cross_v_weight, b.cross_v_bias);
    const size_t start = l * static_cast<size_t>(Tc) * D;
    vt::Tensor* kd = vt::view_1d(ctx, kv.kv_cross_k, int64_t{D} * T_enc, start * vt::element_size(kv.kv_cross_k));
    vt::Tensor* vd = vt::view_1d(ctx, kv.kv_cross_v, int64_t{D} * T_enc, start * vt::element_size(kv.kv_cross_v));
    vt::build_forward_expand(g.graph, vt::cpy(ctx, k, kd));
    vt::build_forward_expand(g.graph, vt::cpy(ctx, v, vd));
  }
  return g;
}

DecoderGraph build_decoder_kv_graph(vt::Context* ctx, const WhisperTensors& t, const WhisperHParams& hp,
                                    const WhisperKvCache& kv, int n_tokens, int n_past, int T_enc, int pad_multiple,
                                    bool raw_logits, bool flash) {
  DecoderGraph g;
  if (ctx == nullptr || n_tokens <= 0 || T_enc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "whisper decoder_kv: invalid arg (ctx=%p, n_tokens=%d, T_enc=%d)",
        static_cast<void*>(ctx), n_tokens, T_enc);
    return g;
  }
  const int n_kv = n_past + n_tokens;
  if (n_kv > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "whisper decoder_kv: n_kv=%d exceeds n_ctx=%d", n_kv, kv.n_ctx);
    return g;
  }
  int K_len = n_kv;
  if (pad_multiple >= 2) K_len = std::min(std::max((n_kv + pad_multiple - 1) & -pad_multiple, pad_multiple), kv.n_ctx);
  const int D = hp.dec_d_model, H = hp.dec_n_heads, hd = D / H;
  const int64_t Tc = cross_len(kv, T_enc);
  const bool first = n_past == 0;
  g.token_ids = input(vt::new_tensor_1d(ctx, vt::Type::I32, n_tokens), "dec.token_ids");
  vt::Tensor* pos = input(vt::new_tensor_1d(ctx, vt::Type::I32, n_tokens), "dec.pos_ids");
  if (n_tokens > 1 || n_kv < K_len)
    g.causal_mask = input(vt::new_tensor_2d(ctx, vt::Type::F32, K_len, n_tokens), "dec.causal_mask");
  if (T_enc < Tc) g.cross_mask = input(vt::new_tensor_2d(ctx, vt::Type::F32, Tc, n_tokens), "dec.cross_mask");
  vt::Tensor* self_mask = f16_mask(ctx, g.causal_mask);
  vt::Tensor* cross_mask = f16_mask(ctx, g.cross_mask);
  vt::Tensor* tok = named(vt::get_rows(ctx, t.dec_token_embd, g.token_ids), "dec.token_emb", first);
  vt::Tensor* pe = named(vt::get_rows(ctx, t.dec_pos_emb, pos), "dec.pos_emb", first);
  vt::Tensor* x = named(vt::add(ctx, tok, pe), "dec.embed_sum", first);
  if (first) {
    g.token_emb = tok;
    g.pos_emb = pe;
    g.embed_sum = x;
  }
  g.graph = vt::new_graph_custom(ctx, 8192, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "whisper decoder_kv: ggml_new_graph_custom failed");
    return g;
  }
  const size_t es_k = vt::element_size(kv.kv_self_k), es_v = vt::element_size(kv.kv_self_v);
  for (size_t l = 0; l < t.dec_layers.size(); ++l) {
    const WhisperDecoderLayerTensors& b = t.dec_layers[l];
    vt::Tensor* h = layer_norm(ctx, x, b.norm_self_weight, b.norm_self_bias);
    vt::Tensor* q = vt::cont(ctx, split(ctx, linear(ctx, h, b.self_q_weight, b.self_q_bias), hd, H, n_tokens));
    vt::Tensor* k = vt::mul_mat(ctx, b.self_k_weight, h);
    vt::Tensor* v = linear(ctx, h, b.self_v_weight, b.self_v_bias);
    const size_t start = (l * static_cast<size_t>(kv.n_ctx) + static_cast<size_t>(n_past)) * D;
    vt::build_forward_expand(g.graph, vt::cpy(ctx, k, vt::view_1d(ctx, kv.kv_self_k, int64_t{n_tokens} * D, start * es_k)));
    vt::build_forward_expand(g.graph, vt::cpy(ctx, v, vt::view_1d(ctx, kv.kv_self_v, int64_t{n_tokens} * D, start * es_v)));
    vt::Tensor* kr = cache_heads(ctx, kv.kv_self_k, D, hd, H, K_len, kv.n_ctx, static_cast<int>(l));
    vt::Tensor* vr = cache_heads(ctx, kv.kv_self_v, D, hd, H, K_len, kv.n_ctx, static_cast<int>(l));
    x = vt::add(ctx, x, linear(ctx, attend(ctx, q, kr, vr, self_mask, hd, H, flash), b.self_out_weight, b.self_out_bias));
    x = vt::add(ctx, x, cross_attention_cached(ctx, layer_norm(ctx, x, b.norm_cross_weight, b.norm_cross_bias), kv,
                                               cross_mask, b, static_cast<int>(l), T_enc, H, flash));
    h = layer_norm(ctx, x, b.norm_ffn_weight, b.norm_ffn_bias);
    x = vt::add(ctx, x, ffn(ctx, h, b.ffn_fc1_weight, b.ffn_fc1_bias, b.ffn_fc2_weight, b.ffn_fc2_bias));
    char name[64];
    std::snprintf(name, sizeof name, "dec.block.%zu.out", l);
    x = named(x, name, first);
    if (first) g.block_outs.push_back(x);
  }
  vt::Tensor* before = nullptr;
  vt::Tensor* raw = head(ctx, t, x, &before);
  named(before, "dec.out_before_head", first);
  named(raw, "dec.logits_raw", first);
  vt::Tensor* out = raw;
  if (!raw_logits) out = named(vt::log(ctx, vt::soft_max(ctx, raw)), "dec.logits", first);
  if (first) {
    g.out_before_head = before;
    g.logits_raw = raw;
    g.logits = raw_logits ? nullptr : out;
  }
  g.output = out;
  if (out) vt::set_output(out);
  vt::build_forward_expand(g.graph, out);
  return g;
}

StepGraph build_step_graph(vt::Context* ctx, const WhisperTensors& t, const WhisperHParams& hp,
                           const WhisperKvCache& kv, int n_kv, int T_enc, bool flash) {
  StepGraph g;
  g.n_kv = n_kv;
  if (ctx == nullptr || n_kv <= 0 || T_enc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "whisper step: invalid arg (max_n_kv=%d, T_enc=%d)", n_kv, T_enc);
    return g;
  }
  if (n_kv > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "whisper step: max_n_kv=%d exceeds kv_cache.n_ctx=%d", n_kv, kv.n_ctx);
    return g;
  }
  const int D = hp.dec_d_model, H = hp.dec_n_heads, hd = D / H;
  const int64_t Tc = cross_len(kv, T_enc);
  g.token_ids = input(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.token_id");
  g.pos_ids = input(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.pos_id");
  g.kv_idx = input(vt::new_tensor_1d(ctx, vt::Type::I64, 1), "step.kv_idx");
  g.self_mask = input(vt::new_tensor_2d(ctx, vt::Type::F16, n_kv, 1), "step.mask");
  if (T_enc < Tc) g.cross_mask = input(vt::new_tensor_2d(ctx, vt::Type::F32, Tc, 1), "step.cross_mask");
  vt::Tensor* cross_mask = f16_mask(ctx, g.cross_mask);
  g.graph = vt::new_graph_custom(ctx, 8192, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "whisper step: ggml_new_graph_custom failed");
    return g;
  }
  vt::Tensor* x = vt::add(ctx, vt::get_rows(ctx, t.dec_token_embd, g.token_ids), vt::get_rows(ctx, t.dec_pos_emb, g.pos_ids));
  const size_t es_k = vt::element_size(kv.kv_self_k), es_v = vt::element_size(kv.kv_self_v);
  for (size_t l = 0; l < t.dec_layers.size(); ++l) {
    const WhisperDecoderLayerTensors& b = t.dec_layers[l];
    vt::Tensor* h = layer_norm(ctx, x, b.norm_self_weight, b.norm_self_bias);
    vt::Tensor* q = vt::cont(ctx, split(ctx, linear(ctx, h, b.self_q_weight, b.self_q_bias), hd, H, 1));
    vt::Tensor* k = vt::reshape_2d(ctx, vt::mul_mat(ctx, b.self_k_weight, h), D, 1);
    vt::Tensor* v = vt::reshape_2d(ctx, linear(ctx, h, b.self_v_weight, b.self_v_bias), D, 1);
    const size_t off = l * static_cast<size_t>(kv.n_ctx) * D;
    vt::Tensor* kw = vt::view_2d(ctx, kv.kv_self_k, D, kv.n_ctx, D * es_k, off * es_k);
    vt::Tensor* vw = vt::view_2d(ctx, kv.kv_self_v, D, kv.n_ctx, D * es_v, off * es_v);
    vt::build_forward_expand(g.graph, vt::set_rows(ctx, kw, k, g.kv_idx));
    vt::build_forward_expand(g.graph, vt::set_rows(ctx, vw, v, g.kv_idx));
    vt::Tensor* kr = cache_heads(ctx, kv.kv_self_k, D, hd, H, n_kv, kv.n_ctx, static_cast<int>(l));
    vt::Tensor* vr = cache_heads(ctx, kv.kv_self_v, D, hd, H, n_kv, kv.n_ctx, static_cast<int>(l));
    x = vt::add(ctx, x, linear(ctx, attend(ctx, q, kr, vr, g.self_mask, hd, H, flash), b.self_out_weight, b.self_out_bias));
    x = vt::add(ctx, x, cross_attention_cached(ctx, layer_norm(ctx, x, b.norm_cross_weight, b.norm_cross_bias), kv,
                                               cross_mask, b, static_cast<int>(l), T_enc, H, flash));
    h = layer_norm(ctx, x, b.norm_ffn_weight, b.norm_ffn_bias);
    x = vt::add(ctx, x, ffn(ctx, h, b.ffn_fc1_weight, b.ffn_fc1_bias, b.ffn_fc2_weight, b.ffn_fc2_bias));
  }
  g.logits = named(head(ctx, t, x, nullptr), "step.logits_raw", false);
  if (g.logits) vt::set_output(g.logits);
  vt::build_forward_expand(g.graph, g.logits);
  return g;
}

DecoderGraph build_cross_kv_graph_batched(vt::Context* ctx, const WhisperTensors& t, const WhisperHParams& hp,
                                          const WhisperKvCache& kv, int T, int B) {
  DecoderGraph g;
  if (ctx == nullptr || T <= 0 || B <= 0) return g;
  const int D = hp.dec_d_model;
  g.encoder_out = input(vt::new_tensor_3d(ctx, vt::Type::F32, D, T, B), "dec.encoder_out");
  g.graph = vt::new_graph_custom(ctx, 8192, false);
  if (g.graph == nullptr) return g;
  const size_t per_layer = static_cast<size_t>(B) * static_cast<size_t>(T) * D;
  for (size_t l = 0; l < t.dec_layers.size(); ++l) {
    const WhisperDecoderLayerTensors& b = t.dec_layers[l];
    vt::Tensor* k = vt::mul_mat(ctx, b.cross_k_weight, g.encoder_out);
    vt::Tensor* v = linear(ctx, g.encoder_out, b.cross_v_weight, b.cross_v_bias);
    for (auto [src, cache] : {std::pair{k, kv.kv_cross_k}, std::pair{v, kv.kv_cross_v}}) {
      const size_t es = vt::element_size(cache);
      vt::Tensor* dst = vt::view_3d(ctx, cache, D, T, B, D * es, static_cast<size_t>(D) * T * es, l * per_layer * es);
      vt::build_forward_expand(g.graph, vt::cpy(ctx, src, dst));
    }
  }
  return g;
}

StepGraph build_step_graph_batched(vt::Context* ctx, const WhisperTensors& t, const WhisperHParams& hp,
                                   const WhisperKvCache& kv, int n_kv, int T, int B, bool flash) {
  StepGraph g;
  g.n_kv = n_kv;
  g.n_seq = B;
  if (ctx == nullptr || n_kv <= 0 || T <= 0 || B <= 0) return g;
  if (!flash) {
    log(TRANSCRIBE_LOG_ERROR, "whisper step(batched): requires flash path");
    return g;
  }
  const int D = hp.dec_d_model, H = hp.dec_n_heads, hd = D / H;
  g.token_ids = input(vt::new_tensor_1d(ctx, vt::Type::I32, B), "step.token_ids");
  g.pos_ids = input(vt::new_tensor_1d(ctx, vt::Type::I32, B), "step.pos_ids");
  g.kv_idx = input(vt::new_tensor_2d(ctx, vt::Type::I64, 1, B), "step.kv_idx");
  g.self_mask = input(vt::new_tensor_4d(ctx, vt::Type::F16, n_kv, 1, 1, B), "step.self_mask");
  g.cross_mask = input(vt::new_tensor_4d(ctx, vt::Type::F16, T, 1, 1, B), "step.cross_mask");
  g.graph = vt::new_graph_custom(ctx, 16384, false);
  if (g.graph == nullptr) return g;
  const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
  const size_t n_ctx = static_cast<size_t>(kv.n_ctx), frames = static_cast<size_t>(T);
  // [D, B] → [hd, 1, H, B].
  const auto queries = [&](vt::Tensor* y) {
    return vt::cont(ctx, vt::permute(ctx, vt::reshape_3d(ctx, y, hd, H, B), 0, 2, 3, 1));
  };
  // [hd, len, H, B] of the block starting `start` rows into a cache of `rows` rows per sequence.
  const auto heads = [&](vt::Tensor* cache, int64_t len, size_t rows, size_t start) {
    const size_t es = vt::element_size(cache);
    return vt::view_4d(ctx, cache, hd, len, H, B, D * es, hd * es, rows * D * es, start * D * es);
  };
  const auto attend_all = [&](vt::Tensor* q, vt::Tensor* k, vt::Tensor* v, vt::Tensor* mask) {
    return vt::reshape_2d(ctx, vt::flash_attn_ext(ctx, q, k, v, mask, scale, 0.0f, 0.0f), D, B);
  };
  vt::Tensor* x = vt::add(ctx, vt::get_rows(ctx, t.dec_token_embd, g.token_ids), vt::get_rows(ctx, t.dec_pos_emb, g.pos_ids));
  for (size_t l = 0; l < t.dec_layers.size(); ++l) {
    const WhisperDecoderLayerTensors& b = t.dec_layers[l];
    vt::Tensor* h = layer_norm(ctx, x, b.norm_self_weight, b.norm_self_bias);
    vt::Tensor* q = queries(linear(ctx, h, b.self_q_weight, b.self_q_bias));
    vt::Tensor* k = vt::mul_mat(ctx, b.self_k_weight, h);
    vt::Tensor* v = linear(ctx, h, b.self_v_weight, b.self_v_bias);
    const size_t self_start = l * static_cast<size_t>(B) * n_ctx;
    for (auto [src, cache] : {std::pair{k, kv.kv_self_k}, std::pair{v, kv.kv_self_v}}) {
      const size_t es = vt::element_size(cache);
      vt::Tensor* rows = vt::view_3d(ctx, cache, D, kv.n_ctx, B, D * es, n_ctx * D * es, self_start * D * es);
      vt::build_forward_expand(g.graph, vt::set_rows(ctx, rows, vt::reshape_3d(ctx, src, D, 1, B), g.kv_idx));
    }
    vt::Tensor* self = attend_all(q, heads(kv.kv_self_k, n_kv, n_ctx, self_start),
                                  heads(kv.kv_self_v, n_kv, n_ctx, self_start), g.self_mask);
    x = vt::add(ctx, x, linear(ctx, self, b.self_out_weight, b.self_out_bias));
    h = layer_norm(ctx, x, b.norm_cross_weight, b.norm_cross_bias);
    const size_t cross_start = l * static_cast<size_t>(B) * frames;
    vt::Tensor* cross = attend_all(queries(linear(ctx, h, b.cross_q_weight, b.cross_q_bias)),
                                   heads(kv.kv_cross_k, T, frames, cross_start),
                                   heads(kv.kv_cross_v, T, frames, cross_start), g.cross_mask);
    x = vt::add(ctx, x, linear(ctx, cross, b.cross_out_weight, b.cross_out_bias));
    h = layer_norm(ctx, x, b.norm_ffn_weight, b.norm_ffn_bias);
    x = vt::add(ctx, x, ffn(ctx, h, b.ffn_fc1_weight, b.ffn_fc1_bias, b.ffn_fc2_weight, b.ffn_fc2_bias));
  }
  g.logits = named(head(ctx, t, x, nullptr), "step.logits_raw_b", false);
  if (g.logits) vt::set_output(g.logits);
  vt::build_forward_expand(g.graph, g.logits);
  return g;
}

}  // namespace transcribe::whisper

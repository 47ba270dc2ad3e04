// The encoder graph of one utterance or a padded batch: the subsampling front, the conformer
// blocks with weighted residuals and rotary attention, the final norm and the CTC projection.
// Masks exist only in a batch whose lengths differ, so other runs keep the fused attention.
#include <cmath>
#include <cstdio>
#include <string>

#include "conformer.h"
#include "debug_dump.h"
#include "env.h"
#include "log.h"
#include "medasr.h"
#include "nn.h"
#include "tensor/ops.h"

namespace transcribe::medasr {
namespace {

constexpr int kGraphNodes = 8192;

vt::Tensor* tag(vt::Tensor* t, const char* name) { return debug_dump_tag(nn_set_name(t, name)); }

// norm(x, eps) × weight: the blocks' norms have no bias.
vt::Tensor* norm(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, float eps) {
  return vt::mul(ctx, vt::norm(ctx, x, eps), w);
}

vt::Tensor* scaled(vt::Context* ctx, vt::Tensor* x, float s) { return s == 1.0f ? x : vt::scale(ctx, x, s); }

// x · w0 + f · w1.
vt::Tensor* residual(vt::Context* ctx, vt::Tensor* x, vt::Tensor* f, float w0, float w1) {
  return vt::add(ctx, scaled(ctx, x, w0), scaled(ctx, f, w1));
}

vt::Tensor* feed_forward(vt::Context* ctx, vt::Tensor* x, vt::Tensor* norm_w, vt::Tensor* up, vt::Tensor* down,
                         const MedAsrParams& p) {
  vt::Tensor* h = vt::silu(ctx, mul_mat_f32acc(ctx, up, norm(ctx, x, norm_w, p.layer_norm_eps)));
  return residual(ctx, x, mul_mat_f32acc(ctx, down, h), p.ff_residual_w0, p.ff_residual_w1);
}

// Rotary self-attention of z [H, T, N]; queries and keys rotated, values not.
vt::Tensor* attention(vt::Context* ctx, vt::Tensor* z, const MedAsrBlockWeights& b, const MedAsrParams& p,
                      vt::Tensor* positions, vt::Tensor* mask, bool flash) {
  const int64_t H = p.hidden, nh = p.n_heads, hd = H / nh, T = z->ne[1], N = z->ne[2];
  const auto rotated = [&](vt::Tensor* w) {
    vt::Tensor* t = vt::reshape_4d(ctx, mul_mat_f32acc(ctx, w, z), hd, nh, T, N);
    return vt::rope_ext(ctx, t, positions, nullptr, static_cast<int>(hd), vt::kRopeModeNeox, p.max_pos_emb,
                        p.rope_theta, 1.0f, 0.0f, 1.0f, 32.0f, 1.0f);
  };
  const auto heads = [&](vt::Tensor* t) {  // [hd, nh, T, N] → [hd, T, nh, N]
    return vt::cont(ctx, vt::permute(ctx, t, 0, 2, 1, 3));
  };
  vt::Tensor* q = heads(rotated(b.attn_q));
  vt::Tensor* k = heads(rotated(b.attn_k));
  vt::Tensor* v = heads(vt::reshape_4d(ctx, mul_mat_f32acc(ctx, b.attn_v, z), hd, nh, T, N));
  vt::Tensor* out = head_attention(ctx, q, k, v, mask, flash);  // [H, T, N]
  return mul_mat_f32acc(ctx, b.attn_o, out);
}

// Dense, two unpadded stride-2 convolutions (time along the sequence), dense: [M, T, N] → [H, T_enc, N].
vt::Tensor* subsampling(vt::Context* ctx, const MedAsrWeights& w, const MedAsrParams& p, vt::Tensor* mel) {
  const int s = p.sub_stride;
  vt::Tensor* x = vt::relu(ctx, vt::add(ctx, mul_mat_f32acc(ctx, w.dense_0_w, mel), w.dense_0_b));  // [H, T, N]
  x = conv1d_channels_first(ctx, w.conv_0_w, vt::transpose(ctx, x), s, 0, 1);                       // [H, T1, N]
  x = vt::relu(ctx, vt::add(ctx, x, w.conv_0_b));
  x = conv1d_channels_first(ctx, w.conv_1_w, vt::transpose(ctx, x), s, 0, 1);  // [Cs, T2, N]
  x = vt::relu(ctx, vt::add(ctx, x, w.conv_1_b));
  vt::Tensor* d1 = w.dense_1_w;
  if (d1->type != vt::Type::F32 && d1->type != vt::Type::F16) d1 = vt::cast(ctx, d1, vt::Type::F32);
  return vt::add(ctx, mul_mat_f32acc(ctx, d1, x), w.dense_1_b);
}

}  // namespace

MedAsrGraph build_encoder_graph(vt::Context* ctx, const MedAsrWeights& w, const MedAsrParams& p, int32_t T,
                                const char* backend_name, int32_t N, bool lengths_differ) {
  MedAsrGraph g;
  if (ctx == nullptr || T < 1) {
    log(TRANSCRIBE_LOG_ERROR, "medasr encoder: invalid arg (ctx=%p, n_mel_frames=%d)", static_cast<void*>(ctx), T);
    return g;
  }
  if (N < 1) N = 1;
  const bool masked = N > 1 && lengths_differ;
  const int64_t H = p.hidden, M = p.fe.num_mels;
  g.mel_in = tag(vt::new_tensor_4d(ctx, vt::Type::F32, M, T, 1, N), "mel.in");
  vt::set_input(g.mel_in);
  const std::string name = backend_name != nullptr ? backend_name : "";
  vt::Tensor* x = subsampling(ctx, w, p, vt::reshape_3d(ctx, g.mel_in, M, T, N));
  g.subsampling_out = tag(x, "enc.subsampling.out");
  const int64_t T_enc = x->ne[1];
  if (p.n_layers < 1) {
    g.graph = vt::new_graph(ctx);
    vt::set_output(x);
    vt::build_forward_expand(g.graph, x);
    return g;
  }
  g.positions = nn_set_name(vt::new_tensor_1d(ctx, vt::Type::I32, T_enc), "enc.positions");
  vt::set_input(g.positions);
  if (masked) {
    g.attn_pad_mask = nn_set_name(vt::new_tensor_4d(ctx, vt::Type::F32, T_enc, 1, 1, N), "enc.attn_pad_mask");
    g.conv_pad_mask = nn_set_name(vt::new_tensor_4d(ctx, vt::Type::F32, T_enc, 1, N, 1), "enc.conv_pad_mask");
    vt::set_input(g.attn_pad_mask);
    vt::set_input(g.conv_pad_mask);
  }
  char label[64];
  for (int i = 0; i < p.n_layers; ++i) {
    std::snprintf(label, sizeof label, "enc.block.%d.conv_bn.scale", i);
    g.bn_scale.push_back(nn_set_name(vt::new_tensor_1d(ctx, vt::Type::F32, H), label));
    std::snprintf(label, sizeof label, "enc.block.%d.conv_bn.bias", i);
    g.bn_shift.push_back(nn_set_name(vt::new_tensor_1d(ctx, vt::Type::F32, H), label));
    vt::set_input(g.bn_scale.back());
    vt::set_input(g.bn_shift.back());
  }
  bool flash = true, unused = true;
  read_flash_attn_env(&flash, &unused);
  g.flash = flash && g.attn_pad_mask == nullptr;
  ConformerBlockOptions o;
  o.d_model = p.hidden;
  o.conv_kernel = p.conv_kernel;
  o.conv_context_left = (p.conv_kernel - 1) / 2;
  o.conv_context_right = p.conv_kernel - 1 - o.conv_context_left;
  o.conv.direct_pointwise = use_direct_pw_conv(name.c_str());
  o.conv.direct_depthwise = true;
  o.conv_pad_mask = g.conv_pad_mask;
  for (int i = 0; i < p.n_layers; ++i) {
    const MedAsrBlockWeights& b = w.blocks[static_cast<size_t>(i)];
    const bool first = i == 0;
    x = feed_forward(ctx, x, b.norm_ff1, b.ff1_up, b.ff1_down, p);
    if (first) g.post_ff1 = tag(x, "enc.block.0.post_ff1");
    vt::Tensor* z = norm(ctx, x, b.norm_attn, p.layer_norm_eps);
    x = vt::add(ctx, x, attention(ctx, z, b, p, g.positions, g.attn_pad_mask, g.flash));
    if (first) g.post_attn = tag(x, "enc.block.0.post_attn");
    ConformerLayerWeights cw;
    cw.pointwise1_w = b.conv_pointwise1;
    cw.depthwise_w = b.conv_depthwise;
    cw.pointwise2_w = b.conv_pointwise2;
    cw.bn_scale = g.bn_scale[static_cast<size_t>(i)];
    cw.bn_shift = g.bn_shift[static_cast<size_t>(i)];
    vt::Tensor* c = conformer_conv_module(ctx, norm(ctx, x, b.norm_conv, p.layer_norm_eps), cw, o);
    x = residual(ctx, x, c, p.conv_residual_w0, p.conv_residual_w1);
    if (first) g.post_conv = tag(x, "enc.block.0.post_conv");
    x = feed_forward(ctx, x, b.norm_ff2, b.ff2_up, b.ff2_down, p);
    if (first) g.post_ff2 = tag(x, "enc.block.0.post_ff2");
    x = norm(ctx, x, b.norm_post, p.layer_norm_eps);
    std::snprintf(label, sizeof label, "enc.block.%d.out", i);
    g.block_out.push_back(tag(x, label));
  }
  g.out_norm = tag(norm(ctx, x, w.out_norm, p.layer_norm_eps), "enc.out_norm.out");
  vt::Tensor* head = vt::reshape_2d(ctx, w.ctc_w, H, p.ctc_vocab_size);
  g.ctc_logits_raw = nn_set_name(vt::add(ctx, mul_mat_f32acc(ctx, head, g.out_norm), w.ctc_b), "enc.ctc_logits.raw");
  g.ctc_logits = nn_set_name(vt::cont(ctx, vt::transpose(ctx, g.ctc_logits_raw)), "enc.ctc_logits");
  vt::set_output(g.ctc_logits_raw);
  vt::set_output(g.ctc_logits);
  g.graph = vt::new_graph_custom(ctx, kGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "medasr encoder: ggml_new_graph_custom failed");
    return {};
  }
  vt::build_forward_expand(g.graph, g.ctc_logits_raw);
  vt::build_forward_expand(g.graph, g.ctc_logits);
  return g;
}

}  // namespace transcribe::medasr

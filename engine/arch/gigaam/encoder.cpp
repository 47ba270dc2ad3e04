// The encoder graph: two stride-2 convolutions, then conformer blocks whose self-attention
// rotates queries and keys (values come from the unrotated input), with padding masks for
// batches of unequal lengths.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "debug_dump.h"
#include "env.h"
#include "gigaam.h"
#include "log.h"
#include "nn.h"
#include "tensor/ops.h"

namespace transcribe::gigaam {
namespace {

constexpr float kRopeBase = 5000.0f;

vt::Tensor* linear(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, vt::Tensor* b) {
  return vt::add(ctx, vt::mul_mat(ctx, w, x), b);
}

vt::Tensor* named_tag(vt::Tensor* t, const char* name) { return debug_dump_tag(nn_set_name(t, name)); }

// Stride-2 convolution with its bias over time, ReLU, and the padding mask when given.
vt::Tensor* subsample(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, vt::Tensor* b, int pad, vt::Tensor* mask) {
  vt::Tensor* y = conv1d(ctx, w, x, 2, pad, 1);
  y = vt::relu(ctx, vt::add(ctx, y, vt::reshape_3d(ctx, b, 1, b->ne[0], 1)));
  return mask ? vt::mul(ctx, y, mask) : y;
}

// Rotary self-attention of the normalised input a [d, T, B].
vt::Tensor* rotary_attention(vt::Context* ctx, vt::Tensor* a, const GigaamLayerWeights& w, const GigaamHparams& hp,
                             vt::Tensor* positions, vt::Tensor* mask, bool flash) {
  const int64_t d = hp.d_model, H = hp.n_heads, hd = d / H, T = a->ne[1], B = a->ne[2];
  vt::Tensor* r = vt::rope_ext(ctx, vt::reshape_4d(ctx, a, hd, H, T, B), positions, nullptr, static_cast<int>(hd),
                               vt::kRopeModeNeox, 0, kRopeBase, 1.0f, 0.0f, 1.0f, 32.0f, 1.0f);
  r = vt::reshape_3d(ctx, r, d, T, B);
  const auto heads = [&](vt::Tensor* t) {
    return vt::cont(ctx, vt::permute(ctx, vt::reshape_4d(ctx, t, hd, H, T, B), 0, 2, 1, 3));  // [hd, T, H, B]
  };
  vt::Tensor* q = heads(linear(ctx, r, w.linear_q_w, w.linear_q_b));
  vt::Tensor* k = heads(linear(ctx, r, w.linear_k_w, w.linear_k_b));
  vt::Tensor* v = heads(linear(ctx, a, w.linear_v_w, w.linear_v_b));
  vt::Tensor* out = head_attention(ctx, q, k, v, mask, flash);  // [d, T, B]
  return linear(ctx, out, w.linear_out_w, w.linear_out_b);
}

}  // namespace

GigaamEncoderOutputs build_encoder_graph(vt::Context* ctx, const GigaamWeights& w, const GigaamHparams& hp, int32_t T,
                                         const char* backend_name, int32_t B, bool padded) {
  GigaamEncoderOutputs g;
  if (ctx == nullptr || T < 1) {
    log(TRANSCRIBE_LOG_ERROR, "gigaam encoder: invalid arg (ctx=%p, n_mel_frames=%d)", static_cast<void*>(ctx), T);
    return g;
  }
  if (B <= 1) {
    B = 1;
    padded = false;
  }
  g.mel_in = vt::new_tensor_3d(ctx, vt::Type::F32, T, hp.num_mels, B);
  if (g.mel_in == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "gigaam encoder: failed to allocate mel_in tensor");
    return {};
  }
  nn_set_name(g.mel_in, "mel.in");
  vt::set_input(g.mel_in);
  const int32_t T1 = (T - 1) / 2 + 1, T2 = (T - 1) / 4 + 1;
  if (padded) {
    g.mask_s1 = nn_set_name(vt::new_tensor_3d(ctx, vt::Type::F32, T1, 1, B), "enc.pre_encode.mask_s1");
    g.mask_s2 = nn_set_name(vt::new_tensor_3d(ctx, vt::Type::F32, T2, 1, B), "enc.pre_encode.mask_s2");
    vt::set_input(g.mask_s1);
    vt::set_input(g.mask_s2);
  }
  const int pad = (hp.subs_kernel_size - 1) / 2;
  vt::Tensor* x = subsample(ctx, g.mel_in, w.conv0_w, w.conv0_b, pad, g.mask_s1);
  x = subsample(ctx, x, w.conv2_w, w.conv2_b, pad, g.mask_s2);                     // [T2, d, B]
  x = named_tag(vt::cont(ctx, vt::transpose(ctx, x)), "enc.subsample.out");  // [d, T2, B]
  g.subsample_out = x;
  g.graph = vt::new_graph_custom(ctx, 8192, false);
  if (hp.n_layers == 0) {
    g.out = x;
    vt::build_forward_expand(g.graph, x);
    return g;
  }
  if (padded) {
    g.attn_pad_mask = nn_set_name(vt::new_tensor_4d(ctx, vt::Type::F32, T2, 1, 1, B), "enc.attn_pad_mask");
    g.conv_pad_mask = nn_set_name(vt::new_tensor_4d(ctx, vt::Type::F32, T2, 1, B, 1), "enc.conv_pad_mask");
    vt::set_input(g.attn_pad_mask);
    vt::set_input(g.conv_pad_mask);
  }
  g.positions = nn_set_name(vt::new_tensor_1d(ctx, vt::Type::I32, T2), "enc.positions");
  vt::set_input(g.positions);
  const std::string name = backend_name != nullptr ? backend_name : "";
  g.flash = name.find("CPU") == std::string::npos;
  ConformerBlockOptions o;
  o.d_model = hp.d_model;
  o.n_heads = hp.n_heads;
  o.conv_kernel = hp.conv_kernel;
  o.conv.direct_pointwise = use_direct_pw_conv(name.c_str());
  o.conv.direct_depthwise = true;
  o.conv_pad_mask = g.conv_pad_mask;
  o.conv_norm_is_layer_norm = true;
  const int n = hp.n_layers;
  g.mid_index = n / 2 - 1;
  g.last_index = n - 1;
  for (int i = 0; i < n; ++i) {
    const GigaamLayerWeights& l = w.blocks[static_cast<size_t>(i)];
    vt::Tensor* x1 = conformer_ffn_half(ctx, x, l.ff1_norm_w, l.ff1_norm_b, l.ff1_l1_w, l.ff1_l1_b, l.ff1_l2_w, l.ff1_l2_b);
    vt::Tensor* a = layer_norm(ctx, x1, l.att_norm_w, l.att_norm_b);
    vt::Tensor* x2 = vt::add(ctx, x1, rotary_attention(ctx, a, l, hp, g.positions, g.attn_pad_mask, g.flash));
    vt::Tensor* x3 = vt::add(ctx, x2, conformer_conv_module(ctx, layer_norm(ctx, x2, l.conv_norm_w, l.conv_norm_b), l, o));
    vt::Tensor* x4 =
        conformer_ffn_half(ctx, x3, l.ff2_norm_w, l.ff2_norm_b, l.ff2_l1_w, l.ff2_l1_b, l.ff2_l2_w, l.ff2_l2_b);
    x = layer_norm(ctx, x4, l.out_norm_w, l.out_norm_b);
    char label[32];
    std::snprintf(label, sizeof label, "enc.block.%d.out", i);
    if (i == 0) {
      g.block0_after_attn = debug_dump_tag(x2);
      g.block0_after_conv = debug_dump_tag(x3);
      g.block0_out = named_tag(x, label);
    }
    if (i == g.mid_index) g.mid_out = named_tag(x, label);
    if (i == g.last_index) g.last_out = named_tag(x, label);
  }
  g.encoded = named_tag(x, "rnnt.encoded");
  g.out = named_tag(vt::cont(ctx, vt::transpose(ctx, x)), "enc.out");  // [T2, d, B]
  vt::set_output(g.out);
  vt::build_forward_expand(g.graph, g.out);
  return g;
}

void fill_subsample_mask(int32_t batch_size, const std::vector<int>& frame_counts, vt::Tensor* mask, int stage) {
  if (mask == nullptr) return;
  const int64_t L = mask->ne[0];
  std::vector<float> values(static_cast<size_t>(L) * static_cast<size_t>(batch_size), 0.0f);
  for (int32_t b = 0; b < batch_size && b < static_cast<int32_t>(frame_counts.size()); ++b) {
    const int n = frame_counts[static_cast<size_t>(b)];
    int64_t len = stage == 1 ? (n - 1) / 2 + 1 : (n - 1) / 4 + 1;
    len = std::min(std::max<int64_t>(len, 0), L);
    std::fill_n(values.begin() + b * L, len, 1.0f);
  }
  vt::backend_tensor_set(mask, values.data(), 0, values.size() * sizeof(float));
}

}  // namespace transcribe::gigaam

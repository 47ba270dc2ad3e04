// Graph building helpers shared by the architectures: layer norm, safe naming, 1-D, depthwise 1-D
// and depthwise 2-D convolutions, and a per-channel scale and shift. Each adds nodes to a graph
// context (made with no_alloc) and returns the result; nothing is allocated or computed here.
//
// Layouts: a convolution sequence is [L, C, N] (time fastest); a 1-D kernel is [K, C_in, C_out]
// and a depthwise kernel has one input channel per output channel.
#pragma once

#include "tensor/ops.h"
#include "tensor/tensor.h"

namespace transcribe {

// norm(x, 1e-5) × weight (+ bias when given).
vt::Tensor* layer_norm(vt::Context* ctx, vt::Tensor* x, vt::Tensor* weight, vt::Tensor* bias);

// Names `t` when it is not null; returns it.
vt::Tensor* nn_set_name(vt::Tensor* t, const char* name);

// [L, C_in, N] → [L_out, C_out, N], L_out = (L + 2p − d(K − 1) − 1) / s + 1.
vt::Tensor* conv1d(vt::Context* ctx, vt::Tensor* kernel, vt::Tensor* x, int stride, int padding, int dilation);
// The same convolution with the channels first: [L, C_in, N] (any strides, a transposed view of
// [C_in, L] say) → [C_out, L_out, N].
vt::Tensor* conv1d_channels_first(vt::Context* ctx, vt::Tensor* kernel, vt::Tensor* x, int stride, int padding,
                                  int dilation);

// kernel [K, 1, C], x [L, C, N] → [L_out, C, N].
vt::Tensor* conv1d_depthwise(vt::Context* ctx, vt::Tensor* kernel, vt::Tensor* x, int stride, int padding,
                             int dilation);

// kernel [KW, KH, 1, C], x [W, H, C, N] → [W_out, H_out, C, N] (unfold and product).
vt::Tensor* conv2d_depthwise(vt::Context* ctx, vt::Tensor* kernel, vt::Tensor* x, int s0, int s1, int p0, int p1,
                             int d0, int d1);

// x [L, C, …] × scale[c] + shift[c] (a batch norm folded at load time).
vt::Tensor* channel_scale_shift(vt::Context* ctx, vt::Tensor* x, vt::Tensor* scale, vt::Tensor* shift);

// A product with the weight first, asking for 32-bit accumulation when the weight is F16.
vt::Tensor* mul_mat_f32acc(vt::Context* ctx, vt::Tensor* w, vt::Tensor* x);

// Scaled dot-product attention of heads q, k, v [hd, T, nh, N] (scale 1/√hd), merged to
// [hd·nh, T, N]: flash attention when `flash` and there is no `mask`, otherwise scores plus the
// mask (when given, broadcast over the heads), softmax, values.
vt::Tensor* head_attention(vt::Context* ctx, vt::Tensor* q, vt::Tensor* k, vt::Tensor* v, vt::Tensor* mask,
                           bool flash);

// weight × x + bias (a null bias is left out).
vt::Tensor* affine(vt::Context* ctx, vt::Tensor* w, vt::Tensor* b, vt::Tensor* x);

// The weights of a pre-norm transformer encoder block with layer norms, biased projections (a
// null bias is left out) and an exact-GELU feed-forward.
struct EncoderBlockWeights {
  vt::Tensor *norm_attn_w = nullptr, *norm_attn_b = nullptr;
  vt::Tensor *q_w = nullptr, *q_b = nullptr, *k_w = nullptr, *k_b = nullptr;
  vt::Tensor *v_w = nullptr, *v_b = nullptr, *out_w = nullptr, *out_b = nullptr;
  vt::Tensor *norm_ffn_w = nullptr, *norm_ffn_b = nullptr;
  vt::Tensor *fc1_w = nullptr, *fc1_b = nullptr, *fc2_w = nullptr, *fc2_b = nullptr;
};

// One such block over x [d_model, T, B]: self-attention of every sequence over its own T
// positions with `mask` [T, T, 1, B] or [T, T] (null: every position sees every other; F16 with
// flash), scale 1/√(d_model / n_heads), then the feed-forward; both added to x.
vt::Tensor* transformer_encoder_block(vt::Context* ctx, vt::Tensor* x, vt::Tensor* mask, const EncoderBlockWeights& b,
                                      int32_t d_model, int32_t n_heads, bool flash);

}  // namespace transcribe

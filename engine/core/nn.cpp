// Graph building helpers.
//
// The tensor layer multiplies any weight type by an F32 second operand, so every unfold that
// becomes a second operand is made in F32 and a kernel that is not F32 always goes first (or is
// cast to F32 where the depthwise forms need it as the second operand).
#include "nn.h"

#include <cmath>

namespace transcribe {

vt::Tensor* layer_norm(vt::Context* ctx, vt::Tensor* x, vt::Tensor* weight, vt::Tensor* bias) {
  vt::Tensor* y = vt::mul(ctx, vt::norm(ctx, x, 1e-5f), weight);
  return bias ? vt::add(ctx, y, bias) : y;
}

vt::Tensor* nn_set_name(vt::Tensor* t, const char* name) {
  if (t != nullptr) vt::set_name(t, name);
  return t;
}

vt::Tensor* mul_mat_f32acc(vt::Context* ctx, vt::Tensor* w, vt::Tensor* x) {
  vt::Tensor* y = vt::mul_mat(ctx, w, x);
  if (y != nullptr && w->type == vt::Type::F16) vt::mul_mat_set_prec(y, vt::Prec::F32);
  return y;
}

vt::Tensor* head_attention(vt::Context* ctx, vt::Tensor* q, vt::Tensor* k, vt::Tensor* v, vt::Tensor* mask,
                           bool flash) {
  const int64_t hd = q->ne[0], T = q->ne[1], nh = q->ne[2], N = q->ne[3];
  const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
  vt::Tensor* out = nullptr;
  if (flash && mask == nullptr) {
    out = vt::flash_attn_ext(ctx, q, k, v, nullptr, scale, 0.0f, 0.0f);  // [hd, nh, T, N]
  } else {
    vt::Tensor* scores = vt::mul_mat(ctx, k, q);  // [T_k, T_q, nh, N]
    if (mask) scores = vt::add(ctx, scores, mask);
    vt::Tensor* probs = vt::soft_max_ext(ctx, scores, nullptr, scale, 0.0f);
    vt::Tensor* vt_ = vt::cont(ctx, vt::transpose(ctx, v));            // [T, hd, nh, N]
    out = vt::permute(ctx, vt::mul_mat(ctx, vt_, probs), 0, 2, 1, 3);  // [hd, nh, T, N]
  }
  return vt::reshape_3d(ctx, vt::cont(ctx, out), hd * nh, T, N);
}

vt::Tensor* affine(vt::Context* ctx, vt::Tensor* w, vt::Tensor* b, vt::Tensor* x) {
  vt::Tensor* y = vt::mul_mat(ctx, w, x);
  return b != nullptr ? vt::add(ctx, y, b) : y;
}

vt::Tensor* transformer_encoder_block(vt::Context* ctx, vt::Tensor* x, vt::Tensor* mask, const EncoderBlockWeights& b,
                                      int32_t d_model, int32_t n_heads, bool flash) {
  const int64_t hd = d_model / n_heads, T = x->ne[1], B = x->ne[2];
  vt::Tensor* x1 = layer_norm(ctx, x, b.norm_attn_w, b.norm_attn_b);
  const auto heads = [&](vt::Tensor* w, vt::Tensor* bias) {
    vt::Tensor* t = vt::reshape_4d(ctx, affine(ctx, w, bias, x1), hd, n_heads, T, B);
    return vt::permute(ctx, t, 0, 2, 1, 3);  // [hd, T, heads, B]
  };
  vt::Tensor *q = heads(b.q_w, b.q_b), *k = heads(b.k_w, b.k_b), *v = heads(b.v_w, b.v_b);
  const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
  vt::Tensor* attn = nullptr;
  if (flash) {
    attn = vt::flash_attn_ext(ctx, q, k, v, mask, scale, 0.0f, 0.0f);  // [hd, heads, T, B]
  } else {
    vt::Tensor* scores = vt::mul_mat(ctx, vt::cont(ctx, k), q);  // [T_k, T_q, heads, B]
    vt::Tensor* probs = vt::soft_max_ext(ctx, scores, mask, scale, 0.0f);
    vt::Tensor* vt_ = vt::cont(ctx, vt::permute(ctx, v, 1, 0, 2, 3));  // [T, hd, heads, B]
    attn = vt::permute(ctx, vt::mul_mat(ctx, vt_, probs), 0, 2, 1, 3);  // [hd, heads, T, B]
  }
  attn = vt::reshape_3d(ctx, vt::cont(ctx, attn), d_model, T, B);
  x = vt::add(ctx, x, affine(ctx, b.out_w, b.out_b, attn));
  vt::Tensor* h = layer_norm(ctx, x, b.norm_ffn_w, b.norm_ffn_b);
  h = affine(ctx, b.fc2_w, b.fc2_b, vt::gelu_erf(ctx, affine(ctx, b.fc1_w, b.fc1_b, h)));
  return vt::add(ctx, x, h);
}

vt::Tensor* conv1d_channels_first(vt::Context* ctx, vt::Tensor* kernel, vt::Tensor* x, int stride, int padding,
                                  int dilation) {
  if (kernel == nullptr || x == nullptr) return nullptr;
  vt::Tensor* unfold = vt::im2col(ctx, kernel, x, stride, 0, padding, 0, dilation, 0, false, vt::Type::F32);
  if (unfold == nullptr) return nullptr;
  return mul_mat_f32acc(ctx, vt::reshape_2d(ctx, kernel, kernel->ne[0] * kernel->ne[1], kernel->ne[2]), unfold);
}

vt::Tensor* conv1d(vt::Context* ctx, vt::Tensor* kernel, vt::Tensor* x, int stride, int padding, int dilation) {
  if (kernel == nullptr || x == nullptr) return nullptr;
  const int64_t K = kernel->ne[0], C_in = kernel->ne[1], C_out = kernel->ne[2], N = x->ne[2];
  if (N == 1 && kernel->type == vt::Type::F32) {
    vt::Tensor* unfold = vt::im2col(ctx, kernel, x, stride, 0, padding, 0, dilation, 0, false, vt::Type::F32);
    if (unfold == nullptr) return nullptr;
    const int64_t L_out = unfold->ne[1];
    vt::Tensor* u = vt::reshape_2d(ctx, unfold, C_in * K, L_out);
    return vt::reshape_3d(ctx, vt::mul_mat(ctx, u, vt::reshape_2d(ctx, kernel, K * C_in, C_out)), L_out, C_out, 1);
  }
  vt::Tensor* y = conv1d_channels_first(ctx, kernel, x, stride, padding, dilation);  // [C_out, L_out, N]
  return y ? vt::cont(ctx, vt::permute(ctx, y, 1, 0, 2, 3)) : nullptr;
}

vt::Tensor* conv1d_depthwise(vt::Context* ctx, vt::Tensor* kernel, vt::Tensor* x, int stride, int padding,
                             int dilation) {
  if (kernel == nullptr || x == nullptr) return nullptr;
  const int64_t K = kernel->ne[0], C = x->ne[1], L = x->ne[0], N = x->ne[2];
  vt::Tensor* k32 = kernel->type == vt::Type::F32 ? kernel : vt::cast(ctx, kernel, vt::Type::F32);
  if (N < 2) {
    vt::Tensor* xr = vt::reshape_4d(ctx, x, L, 1, C, 1);
    vt::Tensor* kr = vt::reshape_3d(ctx, k32, K, 1, C);
    vt::Tensor* unfold = vt::im2col(ctx, kr, xr, stride, 0, padding, 0, dilation, 0, false, vt::Type::F32);
    if (unfold == nullptr) return nullptr;
    const int64_t L_out = unfold->ne[1];
    vt::Tensor* y = vt::mul_mat(ctx, unfold, kr);  // [L_out, 1, C]
    return vt::reshape_3d(ctx, y, L_out, C, 1);
  }
  vt::Tensor* kr = vt::reshape_4d(ctx, k32, K, 1, 1, C);
  vt::Tensor* xr = vt::reshape_4d(ctx, x, L, 1, C, N);
  vt::Tensor* y = vt::conv_2d_dw_direct(ctx, kr, xr, stride, 1, padding, 0, dilation, 1);
  if (y == nullptr) return nullptr;
  return vt::reshape_3d(ctx, y, y->ne[0], C, N);
}

vt::Tensor* conv2d_depthwise(vt::Context* ctx, vt::Tensor* kernel, vt::Tensor* x, int s0, int s1, int p0, int p1,
                             int d0, int d1) {
  if (kernel == nullptr || x == nullptr) return nullptr;
  const int64_t KW = kernel->ne[0], KH = kernel->ne[1], C = kernel->ne[2] * kernel->ne[3];
  const int64_t W = x->ne[0], H = x->ne[1], N = x->ne[3];
  vt::Tensor* kr = vt::reshape_4d(ctx, kernel, KW, KH, 1, C);
  vt::Tensor* xr = vt::reshape_4d(ctx, x, W, H, 1, C * N);
  vt::Tensor* unfold = vt::im2col(ctx, kr, xr, s0, s1, p0, p1, d0, d1, true, vt::Type::F32);
  if (unfold == nullptr) return nullptr;
  const int64_t W_out = unfold->ne[1], H_out = unfold->ne[2];
  vt::Tensor* u = vt::reshape_4d(ctx, unfold, KW * KH, W_out * H_out, C, N);
  vt::Tensor* y = vt::mul_mat(ctx, vt::reshape_4d(ctx, kernel, KW * KH, 1, C, 1), u);  // [1, W_out·H_out, C, N]
  return vt::reshape_4d(ctx, y, W_out, H_out, C, N);
}

vt::Tensor* channel_scale_shift(vt::Context* ctx, vt::Tensor* x, vt::Tensor* scale, vt::Tensor* shift) {
  if (x == nullptr || scale == nullptr || shift == nullptr) return nullptr;
  const int64_t C = scale->ne[0];
  vt::Tensor* y = vt::mul(ctx, x, vt::reshape_4d(ctx, scale, 1, C, 1, 1));
  return vt::add(ctx, y, vt::reshape_4d(ctx, shift, 1, C, 1, 1));
}

}  // namespace transcribe

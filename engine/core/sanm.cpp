// SAN-M encoder blocks.
#include "sanm.h"

#include <cmath>

#include "nn.h"
#include "tensor/ops.h"
#include "weight_binding.h"

namespace transcribe {
namespace {

vt::Tensor* linear(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, vt::Tensor* b) {
  vt::Tensor* y = mul_mat_f32acc(ctx, w, x);
  return b ? vt::add(ctx, y, b) : y;
}

// Rows [from, from + d) of a [3d, T, B] tensor, made contiguous.
vt::Tensor* rows(vt::Context* ctx, vt::Tensor* qkv, int64_t d, int64_t from) {
  return vt::cont(ctx, vt::view_3d(ctx, qkv, d, qkv->ne[1], qkv->ne[2], qkv->nb[1], qkv->nb[2],
                                   static_cast<size_t>(from) * qkv->nb[0]));
}

}  // namespace

vt::Tensor* layer_norm_eps12(vt::Context* ctx, vt::Tensor* x, vt::Tensor* weight, vt::Tensor* bias) {
  vt::Tensor* y = vt::mul(ctx, vt::norm(ctx, x, 1e-12f), weight);
  return bias ? vt::add(ctx, y, bias) : y;
}

vt::Tensor* fsmn_memory(vt::Context* ctx, vt::Tensor* v, vt::Tensor* weight, int kernel, vt::Tensor* mask) {
  if (v == nullptr || weight == nullptr) return nullptr;
  const int p = (kernel - 1) / 2;
  const int64_t d = v->ne[0], T = v->ne[1], B = v->ne[2];
  vt::Tensor* u = mask ? vt::mul(ctx, v, mask) : v;
  vt::Tensor* ut = vt::cont(ctx, vt::transpose(ctx, u));  // [T, d, B]
  vt::Tensor* conv = nullptr;
  if (B < 2) {
    conv = conv1d_depthwise(ctx, weight, ut, 1, p, 1);
  } else {
    vt::Tensor* k = vt::reshape_4d(ctx, weight, kernel, 1, 1, d);
    conv = vt::conv_2d_dw_direct(ctx, k, vt::reshape_4d(ctx, ut, T, 1, d, B), 1, 1, p, 0, 1, 1);
    conv = conv ? vt::reshape_3d(ctx, conv, T, d, B) : nullptr;
  }
  if (conv == nullptr) return nullptr;
  return vt::add(ctx, vt::cont(ctx, vt::transpose(ctx, conv)), v);
}

vt::Tensor* sanm_self_attention(vt::Context* ctx, vt::Tensor* x, const SanmLayerWeights& w, const SanmOptions& o) {
  vt::Tensor* qkv = linear(ctx, x, w.qkv_w, w.qkv_b);
  if (qkv == nullptr) return nullptr;
  const int64_t d = o.d_att, H = o.n_heads, dh = d / H, T = qkv->ne[1], B = qkv->ne[2];
  vt::Tensor* v_rows = rows(ctx, qkv, d, 2 * d);
  vt::Tensor* memory = fsmn_memory(ctx, v_rows, w.fsmn_w, o.fsmn_kernel, o.conv_pad_mask);
  const auto heads = [&](vt::Tensor* t) {
    return vt::cont(ctx, vt::permute(ctx, vt::reshape_4d(ctx, t, dh, H, T, B), 0, 2, 1, 3));  // [dh, T, H, B]
  };
  vt::Tensor* q = heads(rows(ctx, qkv, d, 0));
  vt::Tensor* k = heads(rows(ctx, qkv, d, d));
  vt::Tensor* v = heads(v_rows);
  vt::Tensor* out = head_attention(ctx, q, k, v, o.attn_pad_mask, o.use_flash);  // [d, T, B]
  return vt::add(ctx, linear(ctx, out, w.out_w, w.out_b), memory);
}

vt::Tensor* relu_ffn(vt::Context* ctx, vt::Tensor* x, const SanmLayerWeights& w) {
  return linear(ctx, vt::relu(ctx, linear(ctx, x, w.fc1_w, w.fc1_b)), w.fc2_w, w.fc2_b);
}

vt::Tensor* pre_norm_block(vt::Context* ctx, vt::Tensor* x, const SanmLayerWeights& w, const SanmOptions& o) {
  x = vt::add(ctx, x, sanm_self_attention(ctx, layer_norm_eps12(ctx, x, w.norm_attn_w, w.norm_attn_b), w, o));
  return vt::add(ctx, x, relu_ffn(ctx, layer_norm_eps12(ctx, x, w.norm_ffn_w, w.norm_ffn_b), w));
}

vt::Tensor* pre_norm_block_ex(vt::Context* ctx, vt::Tensor* x, const SanmLayerWeights& w, const SanmOptions& o) {
  vt::Tensor* s = sanm_self_attention(ctx, layer_norm_eps12(ctx, x, w.norm_attn_w, w.norm_attn_b), w, o);
  return vt::add(ctx, s, relu_ffn(ctx, layer_norm_eps12(ctx, s, w.norm_ffn_w, w.norm_ffn_b), w));
}

bool bind_sanm_block(const weights::Binder& bind, const std::string& p, int64_t in, int64_t d, int64_t f, int64_t k,
                     SanmLayerWeights& b) {
  using weights::Set;
  return bind(p + ".norm_attn.weight", Set::F32, {in}, b.norm_attn_w) &&
         bind(p + ".norm_attn.bias", Set::F32, {in}, b.norm_attn_b) &&
         bind(p + ".attn.qkv.weight", Set::Matrix, {in, 3 * d}, b.qkv_w) &&
         bind(p + ".attn.qkv.bias", Set::F32, {3 * d}, b.qkv_b) &&
         bind(p + ".attn.out.weight", Set::Matrix, {d, d}, b.out_w) &&
         bind(p + ".attn.out.bias", Set::F32, {d}, b.out_b) &&
         bind(p + ".attn.fsmn.weight", Set::Conv, {k, 1, d}, b.fsmn_w) &&
         bind(p + ".norm_ffn.weight", Set::F32, {d}, b.norm_ffn_w) &&
         bind(p + ".norm_ffn.bias", Set::F32, {d}, b.norm_ffn_b) &&
         bind(p + ".ffn.fc1.weight", Set::Matrix, {d, f}, b.fc1_w) &&
         bind(p + ".ffn.fc1.bias", Set::F32, {f}, b.fc1_b) &&
         bind(p + ".ffn.fc2.weight", Set::Matrix, {f, d}, b.fc2_w) &&
         bind(p + ".ffn.fc2.bias", Set::F32, {d}, b.fc2_b);
}

void sinusoidal_table(std::vector<float>& out, int dim, int count) {
  out.assign(static_cast<size_t>(std::max(dim, 0)) * static_cast<size_t>(std::max(count, 0)), 0.0f);
  if (dim < 4 || count < 1) return;
  const int half = dim / 2;
  std::vector<double> inv(static_cast<size_t>(half));
  for (int i = 0; i < half; ++i) inv[static_cast<size_t>(i)] = std::exp(-std::log(10000.0) * i / (half - 1));
  for (int r = 0; r < count; ++r)
    for (int i = 0; i < half; ++i) {
      const double a = (r + 1) * inv[static_cast<size_t>(i)];
      out[static_cast<size_t>(r) * dim + i] = static_cast<float>(std::sin(a));
      out[static_cast<size_t>(r) * dim + half + i] = static_cast<float>(std::cos(a));
    }
}

}  // namespace transcribe

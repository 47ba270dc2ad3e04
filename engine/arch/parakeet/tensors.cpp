// Binding the parakeet tensors by name, folding batch norms and promoting pointwise weights.
#include "tensors.h"

#include <cmath>
#include <cstdio>

#include "log.h"
#include "parakeet_model.h"
#include "weight_binding.h"

namespace transcribe::parakeet {
namespace {

constexpr const char* kName = "parakeet";
using namespace weights;

bool bind_layer(const Binder& bind, const ParakeetHParams& hp, int i, ParakeetLayerTensors& lt) {
  const int64_t D = hp.d_model, F = hp.d_ff, K = hp.conv_kernel, H = hp.n_heads, Dh = D / H;
  const Shape shapes[] = {{D}, {D, F}, {F}, {F, D}, {D, D}, {Dh, H}, {1, D, 2 * D}, {2 * D}, {K, 1, D}, {1, D, D}};
  enum { kD, kDF, kF, kFD, kDD, kDhH, kPw1, k2D, kDw, kPw2 };
  using W = ConformerLayerWeights;
  static const Slot<W> core[] = {
      {"norm_ff1.weight", Set::F32, kD, &W::ff1_norm_w},
      {"norm_ff1.bias", Set::F32, kD, &W::ff1_norm_b},
      {"ff1.linear1.weight", Set::Matrix, kDF, &W::ff1_l1_w},
      {"ff1.linear2.weight", Set::Matrix, kFD, &W::ff1_l2_w},
      {"norm_attn.weight", Set::F32, kD, &W::att_norm_w},
      {"norm_attn.bias", Set::F32, kD, &W::att_norm_b},
      {"attn.linear_q.weight", Set::Matrix, kDD, &W::linear_q_w},
      {"attn.linear_k.weight", Set::Matrix, kDD, &W::linear_k_w},
      {"attn.linear_v.weight", Set::Matrix, kDD, &W::linear_v_w},
      {"attn.linear_out.weight", Set::Matrix, kDD, &W::linear_out_w},
      {"attn.linear_pos.weight", Set::Matrix, kDD, &W::linear_pos_w},
      {"attn.pos_bias_u", Set::F32, kDhH, &W::pos_bias_u},
      {"attn.pos_bias_v", Set::F32, kDhH, &W::pos_bias_v},
      {"norm_conv.weight", Set::F32, kD, &W::conv_norm_w},
      {"norm_conv.bias", Set::F32, kD, &W::conv_norm_b},
      {"conv.pointwise1.weight", Set::Conv, kPw1, &W::pointwise1_w},
      {"conv.depthwise.weight", Set::Conv, kDw, &W::depthwise_w},
      {"conv.pointwise2.weight", Set::Conv, kPw2, &W::pointwise2_w},
  };
  static const Slot<W> tail[] = {
      {"norm_ff2.weight", Set::F32, kD, &W::ff2_norm_w},
      {"norm_ff2.bias", Set::F32, kD, &W::ff2_norm_b},
      {"ff2.linear1.weight", Set::Matrix, kDF, &W::ff2_l1_w},
      {"ff2.linear2.weight", Set::Matrix, kFD, &W::ff2_l2_w},
      {"norm_out.weight", Set::F32, kD, &W::out_norm_w},
      {"norm_out.bias", Set::F32, kD, &W::out_norm_b},
  };
  static const Slot<W> biases[] = {
      {"ff1.linear1.bias", Set::F32, kF, &W::ff1_l1_b},
      {"ff1.linear2.bias", Set::F32, kD, &W::ff1_l2_b},
      {"attn.linear_q.bias", Set::F32, kD, &W::linear_q_b},
      {"attn.linear_k.bias", Set::F32, kD, &W::linear_k_b},
      {"attn.linear_v.bias", Set::F32, kD, &W::linear_v_b},
      {"attn.linear_out.bias", Set::F32, kD, &W::linear_out_b},
      {"conv.pointwise1.bias", Set::F32, k2D, &W::pointwise1_b},
      {"conv.depthwise.bias", Set::F32, kD, &W::depthwise_b},
      {"conv.pointwise2.bias", Set::F32, kD, &W::pointwise2_b},
      {"ff2.linear1.bias", Set::F32, kF, &W::ff2_l1_b},
      {"ff2.linear2.bias", Set::F32, kD, &W::ff2_l2_b},
  };
  const auto one = [&](const char* suffix, Set set, int shape, vt::Tensor*& slot) {
    char name[128];
    std::snprintf(name, sizeof name, "enc.blocks.%d.%s", i, suffix);
    return bind(name, set, shapes[shape], slot);
  };
  const auto all = [&](const auto& list) { return bind.block("enc", i, list, shapes, lt.w); };
  if (!all(core)) return false;
  const bool layer_norm = hp.conv_norm_type == ConvNormType::LayerNorm;
  if (!one("conv.bn.weight", Set::F32, kD, layer_norm ? lt.w.conv_ln_w : lt.bn_weight)) return false;
  if (!one("conv.bn.bias", Set::F32, kD, layer_norm ? lt.w.conv_ln_b : lt.bn_bias)) return false;
  if (!layer_norm) {
    if (!one("conv.bn.running_mean", Set::F32, kD, lt.bn_mean)) return false;
    if (!one("conv.bn.running_var", Set::F32, kD, lt.bn_var)) return false;
  }
  if (!all(tail)) return false;
  return !hp.use_bias || all(biases);
}

bool bind_pre_encode(const Binder& bind, const ParakeetHParams& hp, PreEncodeWeights& p) {
  const int64_t Ch = hp.subsampling_channels;
  return bind("enc.pre_encode.conv.0.weight", Set::Conv, {3, 3, 1, Ch}, p.conv0_w) &&
         bind("enc.pre_encode.conv.0.bias", Set::F32, {Ch}, p.conv0_b) &&
         bind("enc.pre_encode.conv.2.weight", Set::Conv, {3, 3, 1, Ch}, p.conv2_w) &&
         bind("enc.pre_encode.conv.2.bias", Set::F32, {Ch}, p.conv2_b) &&
         bind("enc.pre_encode.conv.3.weight", Set::Conv, {1, 1, Ch, Ch}, p.conv3_w) &&
         bind("enc.pre_encode.conv.3.bias", Set::F32, {Ch}, p.conv3_b) &&
         bind("enc.pre_encode.conv.5.weight", Set::Conv, {3, 3, 1, Ch}, p.conv5_w) &&
         bind("enc.pre_encode.conv.5.bias", Set::F32, {Ch}, p.conv5_b) &&
         bind("enc.pre_encode.conv.6.weight", Set::Conv, {1, 1, Ch, Ch}, p.conv6_w) &&
         bind("enc.pre_encode.conv.6.bias", Set::F32, {Ch}, p.conv6_b) &&
         bind("enc.pre_encode.out.weight", Set::Matrix, {Ch * pre_encode_freq(hp), hp.d_model}, p.out_w) &&
         bind("enc.pre_encode.out.bias", Set::F32, {hp.d_model}, p.out_b);
}

bool bind_heads(const vt::Context* ctx, const Binder& bind, ParakeetHParams& hp, ParakeetTensors& t) {
  const int64_t D = hp.d_model;
  if (hp.head_kind == ParakeetHeadKind::Ctc) {
    vt::Tensor* w = vt::get_tensor(ctx, "head.ctc.weight");
    if (w == nullptr) {
      log(TRANSCRIBE_LOG_ERROR, "parakeet: missing tensor \"head.ctc.weight\"");
      return false;
    }
    const int64_t Vc = w->ne[2];
    if (Vc <= 1) {
      log(TRANSCRIBE_LOG_ERROR, "parakeet: head.ctc.weight vocab+1 (=%lld) must be > 1", static_cast<long long>(Vc));
      return false;
    }
    if (!bind("head.ctc.weight", Set::Matrix, {1, D, Vc}, t.ctc_w) ||
        !bind("head.ctc.bias", Set::F32, {Vc}, t.ctc_b))
      return false;
    hp.ctc_outputs = static_cast<int32_t>(Vc);
    return true;
  }
  const int64_t P = hp.pred_hidden, V = hp.pred_vocab, J = hp.joint_hidden, E = hp.joint_extra_outputs;
  if (!bind("pred.embed.weight", Set::Matrix, {P, V}, t.pred_embed)) return false;
  t.lstm.assign(static_cast<size_t>(hp.pred_layers), {});
  char name[128];
  for (int l = 0; l < hp.pred_layers; ++l) {
    auto& L = t.lstm[static_cast<size_t>(l)];
    std::snprintf(name, sizeof name, "pred.lstm.%d.Wx", l);
    if (!bind(name, Set::Matrix, {P, 4 * P}, L.Wx)) return false;
    std::snprintf(name, sizeof name, "pred.lstm.%d.Wh", l);
    if (!bind(name, Set::Matrix, {P, 4 * P}, L.Wh)) return false;
    std::snprintf(name, sizeof name, "pred.lstm.%d.bias", l);
    if (!bind(name, Set::F32, {4 * P}, L.bias)) return false;
  }
  return bind("joint.enc.weight", Set::Matrix, {D, J}, t.joint_enc_w) &&
         bind("joint.enc.bias", Set::F32, {J}, t.joint_enc_b) &&
         bind("joint.pred.weight", Set::Matrix, {P, J}, t.joint_pred_w) &&
         bind("joint.pred.bias", Set::F32, {J}, t.joint_pred_b) &&
         bind("joint.out.weight", Set::Matrix, {J, V + E}, t.joint_out_w) &&
         bind("joint.out.bias", Set::F32, {V + E}, t.joint_out_b);
}

}  // namespace

int64_t pre_encode_freq(const ParakeetHParams& hp) {
  int64_t x = hp.num_mels;
  const bool causal = hp.att_context_style == AttContextStyle::ChunkedLimited;
  for (int i = 0; i < 3; ++i) x = causal ? x / 2 + 1 : (x - 1) / 2 + 1;
  return x;
}

transcribe_status bind_tensors(const vt::Context* ctx, ParakeetHParams& hp, ParakeetTensors& t) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Binder bind(ctx, kName);
  if (!bind_pre_encode(bind, hp, t.pre)) return TRANSCRIBE_ERR_GGUF_LOAD;
  t.layers.assign(static_cast<size_t>(hp.n_layers), {});
  for (int i = 0; i < hp.n_layers; ++i)
    if (!bind_layer(bind, hp, i, t.layers[static_cast<size_t>(i)])) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!bind_heads(ctx, bind, hp, t)) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (hp.has_prompt) {
    const int64_t D = hp.d_model, Q = hp.num_prompts, R = hp.prompt_hidden;
    if (!bind("prompt.mlp.0.weight", Set::Matrix, {D + Q, R}, t.prompt_w0) ||
        !bind("prompt.mlp.0.bias", Set::F32, {R}, t.prompt_b0) ||
        !bind("prompt.mlp.2.weight", Set::Matrix, {R, D}, t.prompt_w2) ||
        !bind("prompt.mlp.2.bias", Set::F32, {D}, t.prompt_b2))
      return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  return TRANSCRIBE_OK;
}

transcribe_status fold_batch_norm(ParakeetModel& m) {
  const int n = m.hparams.n_layers;
  const int64_t D = m.hparams.d_model;
  m.bn_ctx = vt::init({2 * static_cast<size_t>(n) * vt::tensor_overhead() + 256, nullptr, true});
  if (m.bn_ctx == nullptr) return TRANSCRIBE_ERR_BACKEND;
  for (auto& lt : m.tensors.layers) {
    lt.w.bn_scale = vt::new_tensor_1d(m.bn_ctx, vt::Type::F32, D);
    lt.w.bn_shift = vt::new_tensor_1d(m.bn_ctx, vt::Type::F32, D);
    if (lt.w.bn_scale == nullptr || lt.w.bn_shift == nullptr) return TRANSCRIBE_ERR_BACKEND;
  }
  m.bn_buffer = vt::backend_alloc_ctx_tensors(m.bn_ctx, m.backends.backends.back());
  if (m.bn_buffer == nullptr) return TRANSCRIBE_ERR_BACKEND;
  std::vector<float> w(static_cast<size_t>(D)), b(w.size()), mean(w.size()), var(w.size()), scale(w.size()),
      shift(w.size());
  const size_t bytes = w.size() * sizeof(float);
  for (auto& lt : m.tensors.layers) {
    vt::backend_tensor_get(lt.bn_weight, w.data(), 0, bytes);
    vt::backend_tensor_get(lt.bn_bias, b.data(), 0, bytes);
    vt::backend_tensor_get(lt.bn_mean, mean.data(), 0, bytes);
    vt::backend_tensor_get(lt.bn_var, var.data(), 0, bytes);
    for (size_t c = 0; c < w.size(); ++c) {
      scale[c] = w[c] / std::sqrt(var[c] + 1e-5f);
      shift[c] = std::fmaf(-mean[c], scale[c], b[c]);
    }
    vt::backend_tensor_set(lt.w.bn_scale, scale.data(), 0, bytes);
    vt::backend_tensor_set(lt.w.bn_shift, shift.data(), 0, bytes);
  }
  return TRANSCRIBE_OK;
}

transcribe_status promote_pointwise_weights(ParakeetModel& m) {
  return promote_block_pointwise_f16(m.tensors.layers, m.backends, kName, &m.promoted_ctx, &m.promoted_buffer);
}

}  // namespace transcribe::parakeet

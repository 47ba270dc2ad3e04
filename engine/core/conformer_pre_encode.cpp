// The conformer's convolutional subsampling front: three stride-2 stages over the mel image
// (frequency as width, time as height), then a linear projection of the flattened features.
#include <cstdio>
#include <string>

#include "conformer.h"
#include "log.h"
#include "nn.h"
#include "tensor/ops.h"

namespace transcribe {
namespace {

struct Namer {
  const char* prefix;
  vt::Tensor* operator()(vt::Tensor* t, const char* stage) const {
    if (prefix == nullptr || t == nullptr) return t;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s.%s", prefix, stage);
    return nn_set_name(t, buf);
  }
};

vt::Tensor* plus_channel_bias(vt::Context* ctx, vt::Tensor* x, vt::Tensor* b) {
  return b ? vt::add(ctx, x, vt::reshape_4d(ctx, b, 1, 1, b->ne[0], 1)) : x;
}

// 2 zero columns before and 1 after along frequency, the same rows along time.
vt::Tensor* causal_pad_2d(vt::Context* ctx, vt::Tensor* x) { return vt::pad_ext(ctx, x, 2, 1, 2, 1, 0, 0, 0, 0); }

vt::Tensor* valid_mask(vt::Context* ctx, vt::Tensor* x, const char* name, vt::Tensor** slot) {
  vt::Tensor* m = vt::new_tensor_4d(ctx, vt::Type::F32, 1, x->ne[1], 1, x->ne[3]);
  vt::set_name(m, name);
  vt::set_input(m);
  *slot = m;
  return vt::mul(ctx, x, m);
}

}  // namespace

vt::Tensor* conformer_pre_encode(vt::Context* ctx, const PreEncodeWeights& w, vt::Tensor* mel, const ConvPathFlags& flags,
                                 const char* prefix, const char* family, PreEncodeMasks* masks) {
  const Namer name{prefix};
  const int p = flags.causal_downsampling ? 0 : 1;
  const auto pad = [&](vt::Tensor* x) { return flags.causal_downsampling ? causal_pad_2d(ctx, x) : x; };
  const auto depthwise = [&](vt::Tensor* k, vt::Tensor* x) {
    if (!flags.pre_encode_direct_depthwise) return conv2d_depthwise(ctx, k, x, 2, 2, p, p, 1, 1);
    vt::Tensor* k32 = k->type == vt::Type::F32 ? k : vt::cast(ctx, k, vt::Type::F32);
    return vt::conv_2d_dw_direct(ctx, k32, x, 2, 2, p, p, 1, 1);
  };

  vt::Tensor* x = name(vt::cont(ctx, vt::permute(ctx, mel, 1, 0, 2, 3)), "mel_t");  // [n_mels, T, 1, B]
  x = name(plus_channel_bias(ctx, vt::conv_2d(ctx, w.conv0_w, pad(x), 2, 2, p, p, 1, 1), w.conv0_b), "conv0");
  x = name(vt::relu(ctx, x), "relu0");
  if (masks) x = valid_mask(ctx, x, "pre_encode.valid_mask.s1", &masks->s1);
  x = name(plus_channel_bias(ctx, depthwise(w.conv2_w, pad(x)), w.conv2_b), "conv2");
  x = name(plus_channel_bias(ctx, vt::conv_2d(ctx, w.conv3_w, x, 1, 1, 0, 0, 1, 1), w.conv3_b), "conv3");
  x = name(vt::relu(ctx, x), "relu3");
  if (masks) x = valid_mask(ctx, x, "pre_encode.valid_mask.s2", &masks->s2);
  x = name(plus_channel_bias(ctx, depthwise(w.conv5_w, pad(x)), w.conv5_b), "conv5");
  x = name(plus_channel_bias(ctx, vt::conv_2d(ctx, w.conv6_w, x, 1, 1, 0, 0, 1, 1), w.conv6_b), "conv6");
  x = name(vt::relu(ctx, x), "relu6");
  if (masks) x = valid_mask(ctx, x, "pre_encode.valid_mask.s3", &masks->s3);
  if (x == nullptr) return nullptr;

  const int64_t F = x->ne[0], T = x->ne[1], C = x->ne[2], B = x->ne[3];
  if (w.out_w && w.out_w->ne[0] != F * C) {
    log(TRANSCRIBE_LOG_ERROR, "%s encoder: pre_encode_in mismatch: F'*C=%lld but out_w expects %lld",
        family ? family : "conformer", static_cast<long long>(F * C), static_cast<long long>(w.out_w->ne[0]));
    return nullptr;
  }
  x = name(vt::permute(ctx, x, 0, 2, 1, 3), "permuted");  // [F', C, T', B]
  x = name(vt::cont(ctx, x), "flat_pre");
  x = name(vt::reshape_3d(ctx, x, F * C, T, B), "flat");
  x = name(vt::mul_mat(ctx, w.out_w, x), "linear");
  return name(w.out_b ? vt::add(ctx, x, w.out_b) : x, "out");
}

}  // namespace transcribe

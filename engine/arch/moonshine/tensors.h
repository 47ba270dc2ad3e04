// The moonshine weight catalogue: one handle per weight tensor, found by name and checked for its
// type and sizes.
#pragma once

#include <vector>

#include "hparams.h"
#include "tensor/tensor.h"

namespace transcribe::moonshine {

struct MoonshineEncoderBlock {
  vt::Tensor *norm_attn = nullptr, *q = nullptr, *k = nullptr, *v = nullptr, *out = nullptr;
  vt::Tensor *norm_ffn = nullptr, *fc1 = nullptr, *fc1_b = nullptr, *fc2 = nullptr, *fc2_b = nullptr;
};

struct MoonshineDecoderBlock {
  vt::Tensor *norm_self = nullptr, *self_q = nullptr, *self_k = nullptr, *self_v = nullptr, *self_out = nullptr;
  vt::Tensor *norm_cross = nullptr, *cross_q = nullptr, *cross_k = nullptr, *cross_v = nullptr, *cross_out = nullptr;
  vt::Tensor *norm_ffn = nullptr, *fc1 = nullptr, *fc1_b = nullptr, *fc2 = nullptr, *fc2_b = nullptr;
};

struct MoonshineTensors {
  vt::Tensor* conv0_w = nullptr;  // the first convolution has no bias
  vt::Tensor *conv1_w = nullptr, *conv1_b = nullptr;
  vt::Tensor *conv2_w = nullptr, *conv2_b = nullptr;
  vt::Tensor *conv_norm_w = nullptr, *conv_norm_b = nullptr;
  vt::Tensor* enc_final_norm = nullptr;
  std::vector<MoonshineEncoderBlock> enc_blocks;
  vt::Tensor* token_embd = nullptr;  // also the output projection unless lm_head is set
  vt::Tensor* lm_head = nullptr;     // a separate output projection [D, V]; moonshine files have none
  vt::Tensor* dec_final_norm = nullptr;
  std::vector<MoonshineDecoderBlock> dec_blocks;
};

// Finds and checks every weight of `ctx` in catalogue order: 0; 1 for a null context; 4 at the
// first that is missing or does not fit (logged by the shared check).
transcribe_status bind_tensors(const vt::Context* ctx, const MoonshineHParams& hp, MoonshineTensors& t);

}  // namespace transcribe::moonshine

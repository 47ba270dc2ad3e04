// The streaming moonshine weight catalogue: one handle per weight tensor of the encoder (stem and
// blocks), the adapter and the decoder, found by name and checked for its type and sizes.
#pragma once

#include <vector>

#include "hparams.h"
#include "tensor/tensor.h"

namespace transcribe::moonshine_streaming {

struct EncoderBlockWeights {
  vt::Tensor *norm_attn = nullptr, *q = nullptr, *k = nullptr, *v = nullptr, *out = nullptr;
  vt::Tensor *norm_ffn = nullptr, *fc1 = nullptr, *fc1_b = nullptr, *fc2 = nullptr, *fc2_b = nullptr;
};

struct DecoderBlockWeights {
  vt::Tensor *norm_self = nullptr, *self_q = nullptr, *self_k = nullptr, *self_v = nullptr, *self_out = nullptr;
  vt::Tensor *norm_cross = nullptr, *cross_q = nullptr, *cross_k = nullptr, *cross_v = nullptr, *cross_out = nullptr;
  vt::Tensor *norm_ffn = nullptr, *fc1 = nullptr, *fc1_b = nullptr, *fc2 = nullptr, *fc2_b = nullptr;
};

struct MoonshineStreamingWeights {
  vt::Tensor* comp_log_k = nullptr;  // [1]
  vt::Tensor* linear = nullptr;      // [L, d]
  vt::Tensor *conv1_w = nullptr, *conv1_b = nullptr;
  vt::Tensor *conv2_w = nullptr, *conv2_b = nullptr;
  vt::Tensor* enc_final_norm = nullptr;
  std::vector<EncoderBlockWeights> enc_blocks;
  vt::Tensor* pos_emb = nullptr;  // [d, P]
  vt::Tensor* proj = nullptr;     // [d, D], only with adapter_has_proj
  vt::Tensor* token_embd = nullptr;
  vt::Tensor* dec_final_norm = nullptr;
  vt::Tensor* lm_head = nullptr;
  std::vector<DecoderBlockWeights> dec_blocks;
};

// Finds and checks every weight of `ctx` in catalogue order: 0; 1 for a null context; 4 at the
// first that is missing or does not fit (logged by the shared check).
transcribe_status bind_weights(const vt::Context* ctx, const MoonshineStreamingHParams& hp,
                               MoonshineStreamingWeights& w);

}  // namespace transcribe::moonshine_streaming

// The whisper weight catalogue: one handle per weight tensor, found by name and checked for its
// type and sizes.
#pragma once

#include <vector>

#include "hparams.h"
#include "tensor/tensor.h"

namespace transcribe::whisper {

struct WhisperEncoderLayerTensors {
  vt::Tensor* norm_attn_weight = nullptr;
  vt::Tensor* norm_attn_bias = nullptr;
  vt::Tensor* attn_q_weight = nullptr;
  vt::Tensor* attn_q_bias = nullptr;
  vt::Tensor* attn_k_weight = nullptr;
  vt::Tensor* attn_v_weight = nullptr;
  vt::Tensor* attn_v_bias = nullptr;
  vt::Tensor* attn_out_weight = nullptr;
  vt::Tensor* attn_out_bias = nullptr;
  vt::Tensor* norm_ffn_weight = nullptr;
  vt::Tensor* norm_ffn_bias = nullptr;
  vt::Tensor* ffn_fc1_weight = nullptr;
  vt::Tensor* ffn_fc1_bias = nullptr;
  vt::Tensor* ffn_fc2_weight = nullptr;
  vt::Tensor* ffn_fc2_bias = nullptr;
};

struct WhisperDecoderLayerTensors {
  vt::Tensor* norm_self_weight = nullptr;
  vt::Tensor* norm_self_bias = nullptr;
  vt::Tensor* self_q_weight = nullptr;
  vt::Tensor* self_q_bias = nullptr;
  vt::Tensor* self_k_weight = nullptr;
  vt::Tensor* self_v_weight = nullptr;
  vt::Tensor* self_v_bias = nullptr;
  vt::Tensor* self_out_weight = nullptr;
  vt::Tensor* self_out_bias = nullptr;
  vt::Tensor* norm_cross_weight = nullptr;
  vt::Tensor* norm_cross_bias = nullptr;
  vt::Tensor* cross_q_weight = nullptr;
  vt::Tensor* cross_q_bias = nullptr;
  vt::Tensor* cross_k_weight = nullptr;
  vt::Tensor* cross_v_weight = nullptr;
  vt::Tensor* cross_v_bias = nullptr;
  vt::Tensor* cross_out_weight = nullptr;
  vt::Tensor* cross_out_bias = nullptr;
  vt::Tensor* norm_ffn_weight = nullptr;
  vt::Tensor* norm_ffn_bias = nullptr;
  vt::Tensor* ffn_fc1_weight = nullptr;
  vt::Tensor* ffn_fc1_bias = nullptr;
  vt::Tensor* ffn_fc2_weight = nullptr;
  vt::Tensor* ffn_fc2_bias = nullptr;
};

struct WhisperTensors {
  vt::Tensor* mel_filterbank = nullptr;
  vt::Tensor* window = nullptr;
  vt::Tensor* conv0_weight = nullptr;
  vt::Tensor* conv0_bias = nullptr;
  vt::Tensor* conv1_weight = nullptr;
  vt::Tensor* conv1_bias = nullptr;
  vt::Tensor* enc_pos_emb = nullptr;
  vt::Tensor* enc_final_norm_weight = nullptr;
  vt::Tensor* enc_final_norm_bias = nullptr;
  std::vector<WhisperEncoderLayerTensors> enc_layers;
  vt::Tensor* dec_token_embd = nullptr;
  vt::Tensor* dec_pos_emb = nullptr;
  vt::Tensor* dec_final_norm_weight = nullptr;
  vt::Tensor* dec_final_norm_bias = nullptr;
  std::vector<WhisperDecoderLayerTensors> dec_layers;
};

// Finds and checks every weight of `ctx`: 0; 1 for a null context; 4 at the first that is
// missing or does not fit (logged by the shared check).
transcribe_status bind_tensors(const vt::Context* ctx, const WhisperHParams& hp, WhisperTensors& t);

}  // namespace transcribe::whisper

// The parakeet tensor set: every weight the encoder and heads read, bound by name with its type
// and shape checked, plus the folded batch-norm tensors and the promoted pointwise weights.
#pragma once

#include <vector>

#include "conformer.h"
#include "transcribe.h"

namespace transcribe::parakeet {

struct ParakeetHParams;

struct ParakeetLayerTensors {
  ConformerLayerWeights w;  // the folded batch norm lands in w.bn_scale / w.bn_shift
  vt::Tensor *bn_weight = nullptr, *bn_bias = nullptr, *bn_mean = nullptr, *bn_var = nullptr;
};

struct ParakeetTensors {
  PreEncodeWeights pre;
  std::vector<ParakeetLayerTensors> layers;
  vt::Tensor* pred_embed = nullptr;
  struct Lstm {
    vt::Tensor *Wx = nullptr, *Wh = nullptr, *bias = nullptr;
  };
  std::vector<Lstm> lstm;
  vt::Tensor *joint_enc_w = nullptr, *joint_enc_b = nullptr, *joint_pred_w = nullptr, *joint_pred_b = nullptr,
             *joint_out_w = nullptr, *joint_out_b = nullptr;
  vt::Tensor *ctc_w = nullptr, *ctc_b = nullptr;
  vt::Tensor *prompt_w0 = nullptr, *prompt_b0 = nullptr, *prompt_w2 = nullptr, *prompt_b2 = nullptr;
};

// Frequency width after the three stride-2 pre-encode stages.
int64_t pre_encode_freq(const ParakeetHParams& hp);

// 1 for a null context, 4 on the first missing or mismatching tensor (logged), 0 otherwise.
// Writes `ctc_outputs` for CTC models.
transcribe_status bind_tensors(const vt::Context* ctx, ParakeetHParams& hp, ParakeetTensors& t);

}  // namespace transcribe::parakeet

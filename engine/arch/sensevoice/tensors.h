// The SenseVoice weight catalogue: the CMVN vectors, the prefix embedding table, the SAN-M
// blocks of both stacks with their norms, and the CTC head; found by name and checked for type
// and sizes.
#pragma once

#include <vector>

#include "hparams.h"
#include "sanm.h"
#include "tensor/tensor.h"

namespace transcribe::sensevoice {

// Rows of the prefix embedding table ("enc.embed.weight").
inline constexpr int kPrefixRows = 16;
// Event and emotion always take these rows.
inline constexpr int32_t kEventRow = 1, kEmotionRow = 2;

struct SenseVoiceWeights {
  vt::Tensor *cmvn_shift = nullptr, *cmvn_scale = nullptr;  // [I]
  vt::Tensor* embed = nullptr;                              // [I, 16]
  SanmLayerWeights first;                                   // "enc.encoders0.0", input width I
  std::vector<SanmLayerWeights> blocks;                     // "enc.encoders.%d", n_blocks − 1
  vt::Tensor *after_norm_w = nullptr, *after_norm_b = nullptr;
  std::vector<SanmLayerWeights> tp_blocks;  // "enc.tp_encoders.%d"
  vt::Tensor *tp_norm_w = nullptr, *tp_norm_b = nullptr;
  vt::Tensor *ctc_w = nullptr, *ctc_b = nullptr;  // [d, V], [V]
};

// Finds and checks every weight of `ctx` in catalogue order for a vocabulary of `vocab_size`:
// 0; 1 for a null context; 4 for a vocabulary not above 0 or at the first weight that is missing
// or does not fit (logged).
transcribe_status build_sensevoice_weights(const vt::Context* ctx, const SenseVoiceHParams& hp, int32_t vocab_size,
                                           SenseVoiceWeights& w);

}  // namespace transcribe::sensevoice

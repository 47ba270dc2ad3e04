// The sensevoice encoder graph: four prefix embeddings (language, event, emotion, text
// normalisation) in front of the stacked filterbank frames, scaled and position-encoded, the
// SAN-M stacks with their norms, and the CTC head's log-probabilities.
#pragma once

#include "hparams.h"
#include "tensor/graph.h"
#include "tensors.h"

namespace transcribe::sensevoice {

// The prefix frames in front of every utterance.
inline constexpr int kPrefixFrames = 4;

// Tensors of one encoder graph (of the context it was built in).
struct EncoderGraph {
  vt::Graph* graph = nullptr;
  vt::Tensor* features = nullptr;     // "features" [I, T, B]
  vt::Tensor* lid_idx = nullptr;      // "prefix.lid_idx" I32 [1]
  vt::Tensor* event_emo_idx = nullptr;  // "prefix.event_emo_idx" I32 [2]
  vt::Tensor* textnorm_idx = nullptr; // "prefix.textnorm_idx" I32 [1]
  vt::Tensor* pe = nullptr;           // "pe.in" [I, T + 4]
  vt::Tensor* attn_mask = nullptr;    // "batch.attn_pad_mask" [T + 4, 1, 1, B], when padded
  vt::Tensor* conv_mask = nullptr;    // "batch.conv_pad_mask" [1, T + 4, B], when padded
  vt::Tensor* embed_out = nullptr;    // "enc.embed.out" [I, T + 4, B]
  vt::Tensor* enc_out = nullptr;      // "enc.tp_norm" [d, T + 4, B], kept as an output
  vt::Tensor* logits = nullptr;       // "ctc.logits.raw" [V, T + 4, B]
  vt::Tensor* log_probs = nullptr;    // "ctc.log_probs" [V, T + 4, B], the output
};

// Builds the graph for B utterances of T stacked frames (`padded` adds the two masks). A null
// context or T or B below 1 is logged and gives an empty record.
EncoderGraph build_encoder_graph(vt::Context* ctx, const SenseVoiceWeights& w, const SenseVoiceHParams& hp, int T,
                                 int B, bool padded);

}  // namespace transcribe::sensevoice

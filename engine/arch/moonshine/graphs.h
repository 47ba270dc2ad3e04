// The moonshine compute graphs: the encoder over raw samples, the cross-attention key/value fill
// (one utterance or a batch), the decoder over the self-attention cache, and the one-token steps
// of one utterance and of a batch. Builders only add nodes to the no-allocation context they are
// given; a record without a graph (or without a required input) means the build failed.
#pragma once

#include <vector>

#include "hparams.h"
#include "kv_cache.h"
#include "model.h"
#include "tensor/graph.h"
#include "tensors.h"

namespace transcribe::moonshine {

struct EncoderGraph {
  vt::Tensor *audio_in = nullptr, *pos_ids = nullptr, *out = nullptr;
  vt::Tensor *conv1_out = nullptr, *groupnorm_out = nullptr, *conv2_out = nullptr, *conv3_out = nullptr;
  std::vector<vt::Tensor*> block_outs;
  vt::Tensor* final = nullptr;
  vt::Graph* graph = nullptr;
  int32_t T_enc = 0;
};

struct CrossKvGraph {
  vt::Tensor* encoder_out = nullptr;
  vt::Graph* graph = nullptr;
};

struct DecoderKvGraph {
  vt::Tensor *token_ids = nullptr, *pos_ids = nullptr, *causal_mask = nullptr;
  vt::Tensor *tok_emb = nullptr, *embed_sum = nullptr;
  std::vector<vt::Tensor*> block_outs;
  vt::Tensor *out_before_head = nullptr, *logits_raw = nullptr, *logits = nullptr, *out = nullptr, *argmax = nullptr;
  vt::Graph* graph = nullptr;
};

struct StepGraph {
  vt::Tensor *token_id = nullptr, *pos_id = nullptr, *kv_idx = nullptr, *mask = nullptr, *argmax = nullptr;
  int32_t max_n_kv = 0;
  vt::Graph* graph = nullptr;
};

struct BatchedStepGraph {
  vt::Tensor *token_ids = nullptr, *pos_ids = nullptr, *kv_idx = nullptr, *self_mask = nullptr, *cross_mask = nullptr,
             *argmax = nullptr;
  int32_t max_n_kv = 0, n_batch = 0;
  vt::Graph* graph = nullptr;
};

// Frame counts of the stem for n samples (no padding); 0 when a stage's input is shorter than
// its kernel.
int32_t encoder_frames(const MoonshineHParams& hp, int64_t n);

// Inputs "enc.audio.in" F32 [n] and "enc.pos_ids" I32 [T_enc]; output "enc.final" [D, T_enc].
EncoderGraph build_encoder_graph(vt::Context* ctx, const MoonshineTensors& t, const MoonshineHParams& hp, int n,
                                 bool flash);

// Input "dec.encoder_out" F32 [D, T_enc]; writes every block's cross keys and values.
CrossKvGraph build_cross_kv_graph(vt::Context* ctx, const MoonshineTensors& t, const MoonshineHParams& hp,
                                  const MoonshineKvCache& kv, int T_enc);

// Input "dec.encoder_out" F32 [D, T_max, B], utterance j's frames at the start of its block.
CrossKvGraph build_cross_kv_graph_batched(vt::Context* ctx, const MoonshineTensors& t, const MoonshineHParams& hp,
                                          const MoonshineKvCache& kv, int T_max, int B);

// `n_tokens` tokens after `n_past` cached rows. Without argmax `out` is the log-probabilities
// [V, n_tokens]; with it the raw logits (the last row) and "dec.argmax" I32 [1].
DecoderKvGraph build_decoder_kv_graph(vt::Context* ctx, const MoonshineTensors& t, const MoonshineHParams& hp,
                                      const MoonshineKvCache& kv, int n_tokens, int n_past, int T_enc,
                                      bool want_argmax, bool flash);

// One token of one utterance over `max_n_kv` cache rows, writing its row at "step.kv_idx".
StepGraph build_step_graph(vt::Context* ctx, const MoonshineTensors& t, const MoonshineHParams& hp,
                           const MoonshineKvCache& kv, int max_n_kv, int T_enc, bool flash);

// One token of each of B utterances over the batched cache (flash attention only).
BatchedStepGraph build_step_graph_batched(vt::Context* ctx, const MoonshineTensors& t, const MoonshineHParams& hp,
                                          const MoonshineKvCache& kv, int max_n_kv, int T_max, int B, bool flash);

// After a batched decode: when some of the n utterances stopped at the position cap `cap`, or at
// the generation budget `cap` when `by_budget` (`truncated` holds 1 for those), marks the session
// truncated and logs how many.
void warn_batch_truncated(transcribe_session& s, const std::vector<uint8_t>& truncated, int32_t n, int32_t cap,
                          bool by_budget = false);

// Cross attention of n query tokens (y [D, n], normalised) over layer l's cached frames.
vt::Tensor* cross_attention(vt::Context* ctx, vt::Tensor* y, const MoonshineKvCache& kv, vt::Tensor* q_w,
                            vt::Tensor* out_w, const MoonshineHParams& hp, int H, int D, int l, int T_enc, bool flash);

// fc2·(silu(gate) ⊙ value) + fc2_b with u = fc1·x + fc1_b split into value (first Fd) and gate.
vt::Tensor* gated_ffn(vt::Context* ctx, vt::Tensor* x, vt::Tensor* fc1, vt::Tensor* fc1_b, vt::Tensor* fc2,
                      vt::Tensor* fc2_b, int Fd);

}  // namespace transcribe::moonshine

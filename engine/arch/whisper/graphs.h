// The whisper compute graphs: the encoder over one window of log-mel features, the decoder over a
// whole token sequence, the cross-cache fill, the decoder over the self-attention cache and the
// cached one-token step. Builders only add nodes to the no-allocation context they are given.
#pragma once

#include <vector>

#include "hparams.h"
#include "kv_cache.h"
#include "tensor/graph.h"
#include "tensors.h"

namespace transcribe::whisper {

struct EncoderGraph {
  vt::Tensor* input = nullptr;
  vt::Tensor* output = nullptr;
  vt::Tensor *mel_in = nullptr, *conv1_out = nullptr, *conv2_out = nullptr, *pos_emb = nullptr,
             *embed_out = nullptr, *first_block_out = nullptr, *last_block_out = nullptr, *final = nullptr;
  std::vector<vt::Tensor*> block_outs;
  vt::Graph* graph = nullptr;
};

struct DecoderGraph {
  vt::Tensor* token_ids = nullptr;
  vt::Tensor* encoder_out = nullptr;
  vt::Tensor* causal_mask = nullptr;
  vt::Tensor* cross_mask = nullptr;
  vt::Tensor* output = nullptr;
  vt::Tensor *token_emb = nullptr, *pos_emb = nullptr, *embed_sum = nullptr;
  std::vector<vt::Tensor*> block_outs;
  vt::Tensor *out_before_head = nullptr, *logits_raw = nullptr, *logits = nullptr;
  vt::Graph* graph = nullptr;
};

struct StepGraph {
  vt::Tensor* token_ids = nullptr;
  vt::Tensor* pos_ids = nullptr;
  vt::Tensor* kv_idx = nullptr;
  vt::Tensor* self_mask = nullptr;
  vt::Tensor* cross_mask = nullptr;
  vt::Tensor* logits = nullptr;
  int32_t n_kv = 0;
  int32_t n_seq = 0;
  vt::Graph* graph = nullptr;
};

// Input "enc.mel.in" F32 [M, n_mel_frames]; output "enc.final" [E, n_mel_frames / 2].
EncoderGraph build_encoder_graph(vt::Context* ctx, const WhisperTensors& t, const WhisperHParams& hp,
                                 int n_mel_frames, bool flash);

// Inputs "dec.token_ids" I32 [seq_len], "dec.encoder_out" F32 [D, T_enc] and, for two tokens or
// more, "dec.causal_mask" F32 [seq_len, seq_len]; output the log-probabilities [V, seq_len].
DecoderGraph build_decoder_graph(vt::Context* ctx, const WhisperTensors& t, const WhisperHParams& hp, int seq_len,
                                 int T_enc, bool flash);

// Writes every block's cross keys and values of `encoder_out` into the cache.
DecoderGraph build_cross_kv_graph(vt::Context* ctx, const WhisperTensors& t, const WhisperHParams& hp,
                                  const WhisperKvCache& kv, vt::Tensor* encoder_out, int T_enc);

// The decoder over the cache for `n_tokens` new tokens after `n_past`: inputs "dec.token_ids",
// "dec.pos_ids", and the masks "dec.causal_mask" [K_len, n_tokens] and "dec.cross_mask"
// [Tc, n_tokens] when needed; output raw logits or log-probabilities [V, n_tokens].
DecoderGraph build_decoder_kv_graph(vt::Context* ctx, const WhisperTensors& t, const WhisperHParams& hp,
                                    const WhisperKvCache& kv, int n_tokens, int n_past, int T_enc, int pad_multiple,
                                    bool raw_logits, bool flash);

// One token over the first `n_kv` cache positions, writing its keys and values at row
// "step.kv_idx": inputs "step.token_id", "step.pos_id", "step.kv_idx", "step.mask" F16 [n_kv, 1]
// and "step.cross_mask" when needed; output raw logits "step.logits_raw" [V, 1].
StepGraph build_step_graph(vt::Context* ctx, const WhisperTensors& t, const WhisperHParams& hp,
                           const WhisperKvCache& kv, int n_kv, int T_enc, bool flash);

// Fills the cross keys and values of B sequences from input "dec.encoder_out" F32 [D, T, B]
// (each sequence's frames zero-padded to T) into a batched cache built with cross length T.
DecoderGraph build_cross_kv_graph_batched(vt::Context* ctx, const WhisperTensors& t, const WhisperHParams& hp,
                                          const WhisperKvCache& kv, int T, int B);

// One token for each of B sequences over the first `n_kv` positions of a batched cache, writing
// their keys and values at row kv_idx[s] of sequence s: inputs "step.token_ids" I32 [B],
// "step.pos_ids" I32 [B], "step.kv_idx" I64 [1, B], "step.self_mask" F16 [n_kv, 1, 1, B] and
// "step.cross_mask" F16 [T, 1, 1, B]; output raw logits "step.logits_raw_b" [V, B]. Flash
// attention only: without it no graph is built.
StepGraph build_step_graph_batched(vt::Context* ctx, const WhisperTensors& t, const WhisperHParams& hp,
                                   const WhisperKvCache& kv, int n_kv, int T, int B, bool flash);

// The cross positions a cache holds per block: n_cross_alloc, or T_enc when none is allocated.
inline int32_t cross_len(const WhisperKvCache& kv, int T_enc) { return kv.n_cross_alloc < 1 ? T_enc : kv.n_cross_alloc; }

}  // namespace transcribe::whisper

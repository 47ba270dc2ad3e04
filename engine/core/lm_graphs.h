// The graphs of a decoder-only language model that reads audio embeddings in place of placeholder
// tokens of its prompt (the families qwen3_asr, canary_qwen, voxtral, funasr_nano and granite): the prompt pass of one
// utterance (the embeddings spliced between a prefix and a suffix of token rows), the one-token
// step, and both forms for a batch of utterances, all on the core's causal_lm blocks. The
// families check their own arguments (with their own messages) and then build through these,
// which log the checks they share as "<family> <stage>: …" (the cache, the graph that cannot be made).
#pragma once

#include <cstdint>
#include <vector>

#include "causal_lm.h"
#include "tensor/graph.h"

namespace transcribe::audio_lm {

struct DecoderLayer {
  vt::Tensor *norm_attn = nullptr, *norm_ffn = nullptr;
  vt::Tensor *q = nullptr, *k = nullptr, *v = nullptr, *o = nullptr;
  vt::Tensor *q_norm = nullptr, *k_norm = nullptr;  // per head; absent in some families
  vt::Tensor *gate = nullptr, *up = nullptr;
  vt::Tensor* gate_up = nullptr;  // made by packing after the data is loaded
  vt::Tensor* down = nullptr;
};

// A family's language model as the graphs and loops read it; the tensors belong to the model and
// must remain live while the view is in use.
struct Lm {
  const char* family = "";  // starts the messages of the shared steps
  vt::Tensor* token_embd = nullptr;  // [hidden, vocab]
  vt::Tensor* output = nullptr;      // the head: the token embedding itself when the family ties them
  vt::Tensor* output_norm = nullptr;
  const std::vector<DecoderLayer>* layers = nullptr;
  causal_lm::HParams block;
  int32_t hidden = 0, vocab = 0, eos = -1;
  // Factors of the decoder's input rows (the spliced prompt, or a step's token embeddings) and of
  // its scores; 1 leaves them as they are.
  float input_scale = 1.0f, logits_scale = 1.0f;
  vt::Backend* backend = nullptr;  // where the caches live (not needed to build graphs)
};

// The view of a family whose weights hold `token_embd`, `output_norm`, `dec` (and `output` when the
// head is its own tensor) and whose parameters carry the decoder's usual names.
template <typename Weights, typename Hparams>
Lm lm_view(const char* family, const Weights& w, const Hparams& hp, vt::Backend* backend) {
  Lm lm;
  lm.family = family;
  lm.token_embd = w.token_embd;
  if constexpr (requires { w.output; }) lm.output = w.output;
  else lm.output = w.token_embd;
  lm.output_norm = w.output_norm;
  lm.layers = &w.dec;
  lm.block.n_head = hp.dec_n_heads;
  lm.block.n_kv_head = hp.n_kv_heads;
  lm.block.head_dim = hp.head_dim;
  lm.block.rope_n_ctx_orig = hp.max_position_embeddings;
  lm.block.rms_eps = hp.rms_norm_eps;
  lm.block.rope_freq_base = hp.rope_theta;
  lm.hidden = hp.hidden_size;
  lm.vocab = hp.vocab_size;
  lm.eos = hp.eos_id;
  lm.backend = backend;
  return lm;
}

struct PrefillGraph {
  vt::Tensor *input_ids = nullptr, *audio = nullptr, *positions = nullptr, *attn_mask = nullptr;
  vt::Tensor *token_emb = nullptr, *injected = nullptr;
  vt::Tensor *block0 = nullptr, *block_mid = nullptr, *block_last = nullptr;  // layers 0, L / 2, L − 1
  vt::Tensor *before_head = nullptr, *logits = nullptr;
  vt::Graph* graph = nullptr;
};

struct StepGraph {
  vt::Tensor *input_id = nullptr, *position = nullptr, *kv_idx = nullptr, *mask = nullptr;
  vt::Tensor *logits = nullptr, *argmax = nullptr;
  vt::Graph* graph = nullptr;
};

struct BatchedPrefillGraph {
  vt::Tensor *input_ids = nullptr, *audio_dense = nullptr, *keep_mask = nullptr, *positions = nullptr;
  vt::Tensor *mask = nullptr, *kv_idx = nullptr, *last_idx = nullptr, *logits = nullptr, *argmax = nullptr;
  vt::Graph* graph = nullptr;
};

// The inputs of a batched step graph in the order `causal_lm::generate` takes them.
inline causal_lm::StepIO step_io(const StepGraph& g) {
  return {g.input_id, g.position, g.kv_idx, g.mask, g.argmax, g.graph};
}

// The single check of a batched graph's arguments where a family logs one line for all: a context,
// `length` (the prompt, or the cache rows a step reads) and `audio` (1 for a step) of at least 1,
// B ≥ 1, a cache of B sequences with at least `length` rows, and flash attention; otherwise
// "<family> <stage>(batched): invalid arg" and false.
bool batched_args_ok(const char* family, const char* stage, const vt::Context* ctx, const causal_lm::KvCache& kv,
                     int32_t length, int32_t audio, int32_t B, bool flash);

// T prompt tokens ("dec.input_ids", I32 [T]) whose rows prefix … prefix + Na − 1 are replaced by
// the Na audio embeddings ("dec.enc_out", F32 [hidden, Na]; not made for Na = 0, when the input is
// the token embeddings alone); "dec.positions" I32 [T] and the causal "dec.attn_mask" F16 [T, T].
// With `last_only` the last layer computes the last position only; the logits ("dec.logits_raw",
// [vocab], an output) are those of position T − 1 either way. The token embeddings, the spliced
// input, the outputs of layers 0, L / 2 and L − 1 ("dec.block.<l>.out") and the normed output are
// tagged for dumps and expanded when dumps are on. Cache rows 0 … T − 1 are written. Refused
// (logged) when the cache has no buffer or fewer than T rows.
PrefillGraph build_prefill(vt::Context* ctx, const Lm& lm, const causal_lm::KvCache& kv, int32_t T, int32_t Na,
                           int32_t prefix, int32_t suffix, bool flash, bool last_only);

// One token ("step.input_id") at "step.position", written to cache row "step.kv_idx", attending
// over the n_kv rows that "step.mask" (F16 [n_kv, 1]) opens; "step.logits" and "step.argmax", both
// outputs. Refused (logged) without a context, for n_kv < 1, and for a cache without a buffer or of
// fewer rows.
StepGraph build_step(vt::Context* ctx, const Lm& lm, const causal_lm::KvCache& kv, int32_t n_kv, bool flash);

// `n_new` tokens ("extend.input_ids") at "extend.positions", written to the cache rows
// "extend.kv_idx" after rows already filled, each attending to cache rows 0 … n_kv−1 as
// "extend.mask" (F16 [n_kv, n_new]) allows; the scores of the last token only.
StepGraph build_extend(vt::Context* ctx, const Lm& lm, const causal_lm::KvCache& kv, int32_t n_new, int32_t n_kv);

// B prompts of Tm positions each ("prefill.input_ids" I32 [Tm, B]); a row's token embedding times
// "prefill.keep_mask" plus "prefill.audio_dense" (F32 [hidden, Tm·B]) is its input, so audio
// positions take their embedding; "prefill.positions" I32 [Tm·B] (every row its own), the shared
// causal "prefill.mask" F16 [Tm, Tm], "prefill.kv_idx" I64 [Tm, B] and "prefill.last_idx" I32
// [1, B], the position whose scores each row's arg-max ("prefill.argmax") is taken from. The
// blocks refuse it without flash attention; a layer that cannot be built is logged.
BatchedPrefillGraph build_prefill_batched(vt::Context* ctx, const Lm& lm, const causal_lm::KvCache& kv, int32_t Tm,
                                          int32_t B, bool flash);

// One token of each of B sequences of a batched cache ("step.input_ids" I32 [B]); the mask is F16
// [n_kv, 1, 1, B]. The blocks refuse it without flash attention.
StepGraph build_step_batched(vt::Context* ctx, const Lm& lm, const causal_lm::KvCache& kv, int32_t n_kv, int32_t B,
                             bool flash);

}  // namespace transcribe::audio_lm

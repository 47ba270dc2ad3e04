// The graphs of a decoder-only language model that reads audio embeddings in place of placeholder
// tokens: the prompt pass of one utterance (the embeddings spliced between a prefix and a suffix of
// token rows), the one-token step, and both forms for a batch of utterances. The families check
// their own arguments (with their own messages) and then build through these, which log the
// checks the families share as "<family> <stage>: …" (the graph that cannot be made, the cache).
#pragma once

#include <cstdint>
#include <vector>

#include "causal_lm.h"

namespace causal_lm {

// The decoder's weights as the graphs read them. `output` is the head (the token embedding itself
// when the family ties them).
struct LmWeights {
  vt::Tensor* token_embd = nullptr;  // [hidden, vocab]
  vt::Tensor* output = nullptr;      // [hidden, vocab]
  vt::Tensor* output_norm = nullptr;
  std::vector<LayerWeights> layers;
};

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

// The inputs of a batched step graph in the order `generate` takes them.
inline StepIO step_io(const StepGraph& g) { return {g.input_id, g.position, g.kv_idx, g.mask, g.argmax, g.graph}; }

// T prompt tokens ("dec.input_ids", I32 [T]) whose rows prefix … prefix + Na − 1 are replaced by
// the Na audio embeddings ("dec.enc_out", F32 [hidden, Na]); "dec.positions" I32 [T] and the causal
// "dec.attn_mask" F16 [T, T]. With `last_only` the last layer computes the last position only; the
// logits ("dec.logits_raw", [vocab]) are those of position T − 1 either way. The three layer
// outputs, the spliced input and the normed output are tagged for dumps and expanded when dumps
// are on. Cache rows 0 … T − 1 are written. Refused (logged) when the cache has no buffer or fewer
// than T rows.
PrefillGraph build_prefill(vt::Context* ctx, const LmWeights& w, const HParams& hp, const KvCache& kv, int32_t T,
                           int32_t Na, int32_t prefix, int32_t suffix, bool flash, bool last_only, const char* family);

// One token ("step.input_id") at "step.position", written to cache row "step.kv_idx", attending
// over the n_kv rows that "step.mask" (F16 [n_kv, 1]) opens; "step.logits" and "step.argmax".
// Refused (logged) without a context, for n_kv < 1, and for a cache without a buffer or of fewer rows.
StepGraph build_step(vt::Context* ctx, const LmWeights& w, const HParams& hp, const KvCache& kv, int32_t n_kv,
                     bool flash, const char* family);

// B prompts of Tm positions each ("prefill.input_ids" I32 [Tm, B]); a row's token embedding times
// "prefill.keep_mask" plus "prefill.audio_dense" (F32 [hidden, Tm·B]) is its input, so audio
// positions take their embedding; "prefill.positions" I32 [Tm·B] (every row its own), the shared
// causal "prefill.mask" F16 [Tm, Tm], "prefill.kv_idx" I64 [Tm, B] and "prefill.last_idx" I32
// [1, B], the position whose scores each row's arg-max is taken from. Flash attention only.
BatchedPrefillGraph build_prefill_batched(vt::Context* ctx, const LmWeights& w, const HParams& hp, const KvCache& kv,
                                          int32_t Tm, int32_t B, const char* family);

// One token of each of B sequences of a batched cache; the mask is F16 [n_kv, 1, 1, B]. Flash only.
StepGraph build_step_batched(vt::Context* ctx, const LmWeights& w, const HParams& hp, const KvCache& kv, int32_t n_kv,
                             int32_t B, const char* family);

// The cache size for a need of n positions: the smallest power of two ≥ 1024 and ≥ n, capped at limit.
int32_t kv_positions(int32_t need, int32_t limit);

// A session's context limit: n_ctx when 0 < n_ctx < max_positions, else max_positions.
inline int32_t context_limit(int32_t n_ctx, int32_t max_positions) {
  return n_ctx > 0 && n_ctx < max_positions ? n_ctx : max_positions;
}

}  // namespace causal_lm

// The streaming moonshine decoder side: the adapter (position rows added to encoder frames, an
// optional projection), the cross-attention key/value fill, and the rotary decoder over the
// key/value cache with its own output head. The cache and the cross-attention, feed-forward and
// cross fill blocks are the moonshine family's, whose decoder this one shares but for the head.
#pragma once

#include <vector>

#include "moonshine/graphs.h"
#include "moonshine/kv_cache.h"
#include "moonshine_streaming_model.h"

namespace transcribe::moonshine_streaming {

using Cache = moonshine::MoonshineKvCache;

struct DecoderGraph {
  vt::Tensor *token_ids = nullptr, *pos_ids = nullptr, *causal_mask = nullptr;
  vt::Tensor* out = nullptr;     // log-probabilities [V, n_tokens], or the last row's raw logits
  vt::Tensor* argmax = nullptr;  // "dec.argmax" I32 [1] when asked for
  vt::Graph* graph = nullptr;
};

// The moonshine records the shared blocks read, made from this model's.
moonshine::MoonshineHParams shared_hparams(const MoonshineStreamingHParams& hp);
moonshine::MoonshineTensors shared_tensors(const MoonshineStreamingWeights& w);

// `n_tokens` tokens after `n_past` cached rows over T cross frames; logged and empty when the
// cache has no room.
DecoderGraph build_decoder_graph(vt::Context* ctx, const MoonshineStreamingModel& m, const Cache& kv, int n_tokens,
                                 int n_past, int T, bool want_argmax, bool flash);

// The adapter over T frames (d floats each) at positions offset … offset + T − 1: T × D floats in
// `memory`. 0; 13 on abort; 1 for T below 1 or positions past the table (logged); 7 or 4.
transcribe_status run_adapter(MoonshineStreamingSession& s, const float* frames, int32_t T, int32_t offset, bool dump,
                              std::vector<float>& memory);

// Keeps the session's cache when it holds T cross frames (its counters reset), else makes a new
// one: 0, or 7 (logged).
transcribe_status ensure_kv_cache(MoonshineStreamingSession& s, int32_t T);

// Writes the cross keys and values of T adapted frames into the session's cache.
transcribe_status fill_cross(MoonshineStreamingSession& s, const std::vector<float>& memory, int32_t T);

// One decoder step of `token` at n_past: `next` receives the following token, n_past grows by one.
transcribe_status decode_step(MoonshineStreamingSession& s, int32_t& n_past, int32_t token, bool dump,
                              const char* dump_name, int32_t& next);

}  // namespace transcribe::moonshine_streaming

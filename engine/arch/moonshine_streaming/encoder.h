// The streaming moonshine encoder: per-frame normalisation and compression of raw samples, a
// linear embedding, a causal two-layer convolution stem, and pre-norm blocks with sliding-window
// attention and no positional information; and `encode_window`, which runs it on the session.
#pragma once

#include <vector>

#include "hparams.h"
#include "moonshine_streaming_model.h"
#include "tensor/graph.h"
#include "tensors.h"

namespace transcribe::moonshine_streaming {

struct EncoderGraph {
  vt::Tensor* audio_in = nullptr;          // "enc.audio.in" [n]
  std::vector<vt::Tensor*> masks;          // "enc.swa_mask.%d" F32 [T_enc, T_enc], one per layer
  std::vector<vt::Tensor*> block_outs;
  vt::Tensor* out = nullptr;               // "enc.final" [d, T_enc]
  vt::Graph* graph = nullptr;
  int32_t T_enc = 0;
};

// Encoder frames of n samples of `frame_len`-sample input frames: ceil(ceil(T / 2) / 2).
int32_t encoder_frames(int64_t n, int32_t frame_len);

// The sliding-window mask of one layer for T frames, row-major by query: 0 where query i sees key
// j (j ≤ i and i − j < left, or j > i and j − i < right), −∞ elsewhere.
void fill_window_mask(std::vector<float>& out, int32_t T, int32_t left, int32_t right);

// Builds the encoder graph for n samples (a positive multiple of frame_len); a refused input is
// logged and gives a record without a graph.
EncoderGraph build_encoder_graph(vt::Context* ctx, const MoonshineStreamingWeights& w,
                                 const MoonshineStreamingHParams& hp, int n, bool flash);

// The session's scheduler, made on first use over the model's back ends; false (logged) when it
// cannot be made.
bool ensure_sched(MoonshineStreamingSession& s);

// Resets the scheduler and allocates `graph` on it; logs `what` on failure.
bool place_graph(MoonshineStreamingSession& s, vt::Graph* graph, const char* what);

// Computes an allocated graph with the session's thread count.
bool compute_graph(MoonshineStreamingSession& s, vt::Graph* graph);

// Runs the encoder on n samples: `frames` receives T_enc × d floats, frame-major. 0; 1 for an n
// that is not a positive multiple of frame_len; 7 when memory runs out; 4 for a failed graph.
transcribe_status encode_window(MoonshineStreamingSession& s, const float* samples, int32_t n, bool dump,
                                std::vector<float>& frames, int32_t& T_enc);

}  // namespace transcribe::moonshine_streaming

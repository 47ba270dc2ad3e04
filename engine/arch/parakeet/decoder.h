// The parakeet output heads: the token-and-duration transducer (TDT), the plain transducer
// (RNN-T) and CTC. The state is built once at load and read-only afterwards; every decode call
// makes its own small prediction and joint graphs on a private CPU back end with its own threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rescore.h"
#include "tensor/backend.h"
#include "tensor/graph.h"
#include "transcribe.h"

namespace transcribe::parakeet {

struct ParakeetHParams;
struct ParakeetTensors;

struct PredLayer {
  vt::Tensor *Wx = nullptr, *Wh = nullptr, *bias = nullptr;  // [H, 4H], [H, 4H], [4H]; gates i, f, g, o
};

struct JointNet {
  int32_t d_enc = 0, pred_hidden = 0, joint_hidden = 0, joint_n = 0;
  std::string activation;
  vt::Backend* backend = nullptr;
  vt::Context* ctx = nullptr;
  vt::Buffer* buffer = nullptr;
  vt::Tensor *enc_w = nullptr, *enc_b = nullptr, *pred_w = nullptr, *pred_b = nullptr, *out_w = nullptr,
             *out_b = nullptr;
  bool joint_ready = false;
};

struct CtcHead {
  int32_t n_classes = 0, blank = 0, d_enc = 0;
  std::vector<float> weight;  // n_classes rows of d_enc
  std::vector<float> bias;
};

struct ParakeetDecoder {
  ParakeetDecoder() = default;
  ~ParakeetDecoder();
  ParakeetDecoder(const ParakeetDecoder&) = delete;
  ParakeetDecoder& operator=(const ParakeetDecoder&) = delete;

  int32_t kind = 0;  // ParakeetHeadKind
  int32_t pred_hidden = 0, pred_vocab = 0;
  std::vector<float> embedding;  // V rows of H
  std::vector<PredLayer> layers;
  vt::Context* pred_ctx = nullptr;
  vt::Backend* pred_backend = nullptr;
  vt::Buffer* pred_buffer = nullptr;
  bool pred_ready = false;
  JointNet joint;
  CtcHead ctc;
  std::vector<int32_t> durations;
  int32_t max_symbols = 0;  // below 1: unlimited
  int32_t blank_id = 0;
  // Host copies of the prediction network and joint for the rescoring hook (transducer heads).
  std::shared_ptr<const RescoreDecoderWeights> rescore_weights;
};

struct DecodedToken {
  int32_t token = 0;
  float confidence = 0.0f;
  int32_t frame = 0;
  int32_t duration = 1;
};

struct PredState {
  std::vector<std::vector<float>> h, c;  // per layer, H floats each
};

// The per-call graphs of a transducer decode on a private CPU back end; frees everything it made
// on destruction.
struct DecodeGraphs {
  DecodeGraphs() = default;
  ~DecodeGraphs();
  DecodeGraphs(const DecodeGraphs&) = delete;
  DecodeGraphs& operator=(const DecodeGraphs&) = delete;

  vt::Backend* backend = nullptr;
  int32_t n_threads = 1;  // of the projection of all frames; the per-token steps use one
  // prediction network
  vt::Context* pred_ctx = nullptr;
  vt::Buffer* pred_buf = nullptr;
  vt::Graph* pred_graph = nullptr;
  vt::Tensor* x = nullptr;
  std::vector<vt::Tensor*> h_in, c_in, h_out, c_out;
  bool pred_ready = false;
  // joint
  vt::Context* joint_ctx = nullptr;
  vt::Buffer* joint_buf = nullptr;
  vt::Graph* joint_graph = nullptr;
  vt::Tensor *pred_in = nullptr, *enc_in = nullptr, *logits = nullptr;
  bool joint_ready = false;
};

// Builds the decoder state from the bound tensors: 0, 4 (missing or mis-sized) or 8 (back end).
transcribe_status decoder_init(const ParakeetHParams& hp, const ParakeetTensors& t, ParakeetDecoder& dec);

// Any tensor with data as host floats; false with an error line.
bool read_tensor_to_f32(const vt::Tensor* t, std::vector<float>& out);

void reset_pred_state(PredState& s, int32_t layers, int32_t H);

// Builds both per-call graphs on a fresh private back end with `n_threads` threads.
bool build_decode_graphs(const ParakeetDecoder& dec, int32_t n_threads, DecodeGraphs& g);
// enc_w · frames + enc_b for all frames: T rows of J floats.
bool compute_enc_proj(const ParakeetDecoder& dec, DecodeGraphs& g, const float* frames, int32_t T, int32_t d,
                      std::vector<float>& out);
// Candidate state and prediction output from the last token (−1: the zero start embedding).
bool pred_step(const ParakeetDecoder& dec, DecodeGraphs& g, int32_t token, const PredState& committed,
               PredState& candidate);
// N logits of the joint at one projected encoder row.
bool joint_step(DecodeGraphs& g, const float* pred_out, const float* enc_row, std::vector<float>& logits);
float entropy_confidence(const float* logits, int32_t V);

// Decoder threads: min(8, hardware) when below 1, then the process and thread caps.
int32_t decoder_threads(int32_t n_threads);

transcribe_status decode_tdt(const ParakeetDecoder& dec, const float* frames, int32_t T, int32_t d, int32_t n_threads,
                             std::vector<DecodedToken>& out);
transcribe_status decode_rnnt(const ParakeetDecoder& dec, const float* frames, int32_t T, int32_t d,
                              int32_t n_threads, std::vector<DecodedToken>& out, RescoreRecorder* recorder);
transcribe_status decode_ctc(const ParakeetDecoder& dec, const float* frames, int32_t T, int32_t d, int32_t n_threads,
                             std::vector<DecodedToken>& out);

// Streaming RNN-T over one chunk, carrying the prediction state and last token between chunks.
transcribe_status decode_rnnt_stream(const ParakeetDecoder& dec, const float* frames, int32_t T, int32_t d,
                                     PredState& state, int32_t& last_token, int32_t frame_offset, int32_t n_threads,
                                     std::vector<DecodedToken>& out);

}  // namespace transcribe::parakeet

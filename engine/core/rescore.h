// The rescoring hook's engine side: what a transducer model shares with snapshots (prediction
// network and joint weights on the host, tokenizer, name), the per-run recorder the decoder fills,
// installation and the per-utterance callback, snapshots and the candidate scorer.
//
// Snapshots hold shared references to the model's rescoring data, so they stay usable after the
// model is freed. The vocabulary cache is keyed by the model's identity number, never by address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tokenizer.h"
#include "vireth_rescore.h"

namespace transcribe {

// Prediction network (LSTM layers) and joint weights as row-major host floats.
struct RescoreDecoderWeights {
  int32_t H = 0;           // prediction hidden size
  int32_t L = 0;           // LSTM layers
  int32_t E = 0;           // joint hidden size
  int32_t V = 0;           // joint output width; id `blank` (the last prediction id) is blank
  int32_t pred_vocab = 0;  // prediction vocabulary, blank included
  int32_t blank = 0;
  std::vector<float> embed;                  // pred_vocab × H
  std::vector<std::vector<float>> wx, wh;    // per layer 4H × H (gate blocks i, f, g, o)
  std::vector<std::vector<float>> bias;      // per layer 4H
  std::vector<float> joint_pred_w, joint_pred_b;  // E × H, E
  std::vector<float> joint_out_w, joint_out_b;    // V × E, V
  std::vector<float> joint_enc_bias;              // E
  std::string activation = "relu";
};

// What a model lends to rescoring.
struct RescoreSource {
  uint64_t model_id = 0;  // the model's `id`
  std::string model_name;  // "general.name"
  std::shared_ptr<const RescoreDecoderWeights> decoder;
  std::shared_ptr<const Tokenizer> tokenizer;
};

struct EmittedToken {
  int32_t id = 0;
  float p = 0.0f;
  int32_t frame = 0;
  int32_t flag = 1;
};

struct RescoreRecorder;
using RescoreCallback = void (*)(void* state, RescoreRecorder* recorder, const float* encoder, int32_t n_frames,
                                 const std::vector<EmittedToken>* hypothesis);

// Filled by the transducer decoder: entry s (layers × (h, c)) is the state token s was predicted from.
struct RescoreRecorder {
  bool enabled = false;
  std::vector<float> states;
  int32_t count = 0;
  RescoreCallback callback = nullptr;
  void* user_data = nullptr;
};

struct RescoreState {
  std::shared_ptr<const RescoreSource> source;
  double frame_ms = 0.0;
  int32_t threads = 1;
  RescoreRecorder* recorder = nullptr;
  const float* encoder = nullptr;  // n_frames × E, valid during the hook
  int32_t frames = 0;
  const std::vector<EmittedToken>* hypothesis = nullptr;
};

// Asks accept about the model; returns the recorder to hand to the decoder, or null.
RescoreRecorder* rescore_install(const std::shared_ptr<const RescoreSource>& source, double frame_ms,
                                 int32_t requested_threads, RescoreRecorder* recorder, RescoreState* state);

// Calls the hook once after a complete decode.
void rescore_callback(void* state, RescoreRecorder* recorder, const float* encoder, int32_t n_frames,
                      const std::vector<EmittedToken>* hypothesis);

struct RescoreGroup {
  int32_t anchor = 0, first = 0, last = 0;
  std::vector<std::vector<int32_t>> candidates;
};

struct RescoreSnapshotData {
  std::shared_ptr<const RescoreSource> source;
  int32_t n_frames = 0;
  int32_t threads = 1;
  std::vector<float> encoder;
  std::vector<float> encoder_bias;
  std::vector<int32_t> tokens, frames;
  std::vector<float> states;
};

// Scores every candidate; false leaves scores at −∞ and lm_scores at 0. `deadline_us` is on the
// steady clock in microseconds, 0 for none.
bool rescore_score(const RescoreSnapshotData& snap, const std::vector<RescoreGroup>& groups,
                   std::vector<float>& scores, std::vector<float>& lm_scores, uint64_t* columns, int64_t deadline_us);

// Microseconds of the steady clock.
int64_t rescore_now_us();

}  // namespace transcribe

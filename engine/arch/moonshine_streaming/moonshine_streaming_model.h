// The streaming moonshine model and session: what a load leaves behind (tokenizer,
// hyper-parameters, weights, back ends) and what a session keeps (thread count, cache type and
// the two flash-attention switches).
#pragma once

#include <deque>
#include <vector>

#include "arch_family.h"
#include "hparams.h"
#include "moonshine/kv_cache.h"
#include "tensors.h"
#include "tokenizer.h"

namespace transcribe::moonshine_streaming {

class MoonshineStreamingModel : public ArchModel {
 public:
  const Tokenizer* tokenizer() const override { return &tokenizer_; }

  Tokenizer tokenizer_;
  MoonshineStreamingHParams hparams;
  MoonshineStreamingWeights weights;
};

// One caller's state; serves one call at a time. The model must outlive it.
class MoonshineStreamingSession : public ArchSession {
 public:
  explicit MoonshineStreamingSession(MoonshineStreamingModel* m) : ArchSession(m) {}

  MoonshineStreamingModel& smodel() const { return *static_cast<MoonshineStreamingModel*>(model); }

  ~MoonshineStreamingSession() override;

  bool enc_flash = true;
  bool dec_flash = true;
  moonshine::MoonshineKvCache kv;
  int32_t T_enc = 0;  // encoder frames of the last whole-utterance run

  // Streaming state (stream.cpp), set up by stream_init.
  std::vector<float> pcm;                       // samples not yet dropped
  int64_t pcm_start = 0;                        // absolute index of pcm[0]
  std::vector<float> adapted;                   // committed frames after the adapter, D floats each
  std::vector<std::vector<float>> cross_k, cross_v;  // per decoder layer, D floats per committed frame
  int32_t committed_frames = 0, decoded_frames = 0;
  std::deque<std::vector<int32_t>> token_history;  // the newest decodes' token ids
  int32_t total_left = 0, total_lookahead = 0;
  int32_t samples_per_frame = 0;  // 4 × frame_len
  int32_t decode_interval = 1;    // in encoder frames
  transcribe_run_params stream_run{};
};

bool is_moonshine_streaming(const transcribe_model* m);

}  // namespace transcribe::moonshine_streaming

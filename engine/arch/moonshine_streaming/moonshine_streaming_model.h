// The streaming moonshine model and session: what a load leaves behind (tokenizer,
// hyper-parameters, weights, back ends) and what a session keeps (thread count, cache type and
// the two flash-attention switches).
#pragma once

#include "backend.h"
#include "hparams.h"
#include "model.h"
#include "moonshine/kv_cache.h"
#include "tensors.h"
#include "tokenizer.h"

namespace transcribe::moonshine_streaming {

class MoonshineStreamingModel : public transcribe_model {
 public:
  MoonshineStreamingModel() = default;
  ~MoonshineStreamingModel() override;

  const Tokenizer* tokenizer() const override { return &tokenizer_; }

  Tokenizer tokenizer_;
  MoonshineStreamingHParams hparams;
  MoonshineStreamingWeights weights;
  vt::Context* weights_ctx = nullptr;
  BackendSet backends;
  vt::Buffer* weights_buffer = nullptr;
};

// One caller's state; serves one call at a time. The model must outlive it.
class MoonshineStreamingSession : public transcribe_session {
 public:
  explicit MoonshineStreamingSession(MoonshineStreamingModel* m) : transcribe_session(m) {}

  MoonshineStreamingModel& smodel() const { return *static_cast<MoonshineStreamingModel*>(model); }

  ~MoonshineStreamingSession() override;

  bool enc_flash = true;
  bool dec_flash = true;
  vt::Context* compute_ctx = nullptr;  // metadata only; re-made for every graph
  vt::Sched* sched = nullptr;          // made on first use, kept for the session's life
  moonshine::MoonshineKvCache kv;
  int32_t T_enc = 0;  // encoder frames of the last whole-utterance run
};

bool is_moonshine_streaming(const transcribe_model* m);

}  // namespace transcribe::moonshine_streaming

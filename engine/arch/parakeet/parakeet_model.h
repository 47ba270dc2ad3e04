// The parakeet model and session: what a load leaves behind (hyper-parameters, front end,
// tensors, back ends, decoder) and what a session keeps between runs and stream steps.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arch_family.h"
#include "decoder.h"
#include "hparams.h"
#include "mel.h"
#include "tensors.h"
#include "tokenizer.h"

namespace transcribe::parakeet {

class ParakeetModel : public ArchModel {
 public:
  ~ParakeetModel() override;

  const Tokenizer* tokenizer() const override { return tokenizer_.get(); }

  std::shared_ptr<Tokenizer> tokenizer_ = std::make_shared<Tokenizer>();
  ParakeetHParams hparams;
  std::optional<MelFrontend> frontend;
  ParakeetTensors tensors;
  vt::Context* bn_ctx = nullptr;
  vt::Buffer* bn_buffer = nullptr;
  vt::Context* promoted_ctx = nullptr;
  vt::Buffer* promoted_buffer = nullptr;
  ParakeetDecoder decoder;
  std::shared_ptr<const RescoreSource> rescore;  // transducer heads only
};

// Streaming members of a session (reset by every stream start).
struct ParakeetStreamState {
  transcribe_run_params stream_params{};
  std::string language;  // owns the text `stream_params.language` points to
  std::vector<float> audio;
  int32_t mode = 0;  // 0 cache-aware, 1 buffered
  // cache-aware
  vt::Context* cache_ctx = nullptr;
  vt::Buffer* cache_buffer = nullptr;
  bool caches_ready = false;
  std::vector<vt::Tensor*> last_channel, last_time, last_k, last_v;
  int32_t ctx_left = 0, ctx_right = 0, cache_len = 0;
  int32_t first_chunk_frames = 0, chunk_frames = 0, first_chunk_total = 0, chunk_total = 0;
  int32_t first_drop = 0, drop_extra = 0;
  bool first_chunk = true;
  int64_t mel_consumed = 0, samples_dropped = 0;
  int32_t channel_len = 0, chunk_counter = 0;
  vt::Context* pos_proj_ctx = nullptr;
  vt::Buffer* pos_proj_buffer = nullptr;
  std::vector<vt::Tensor*> pos_proj;
  int32_t pos_proj_len = -1;
  // buffered
  int32_t win_left = 0, win_chunk = 0, win_right = 0;
  int64_t left_s = 0, chunk_s = 0, right_s = 0;
  int64_t consumed = 0, carry = 0, left_used = 0, chunk_used = 0;
  bool first_done = false;
  // decoder state carried between chunks (both modes)
  PredState pred;
  int32_t last_token = -1;
  int32_t frame_offset = 0;
};

class ParakeetSession : public ArchSession {
 public:
  explicit ParakeetSession(ParakeetModel* m) : ArchSession(m) {}
  ~ParakeetSession() override;

  ParakeetModel& pmodel() const { return *static_cast<ParakeetModel*>(model); }

  vt::Tensor* enc_out = nullptr;
  std::vector<float> mel, pos_table, inv_freq, enc_host;
  std::vector<DecodedToken> decoded;
  ParakeetStreamState stream;
};

// Folds the batch norms into per-channel scale and shift tensors: 0, or 8 (back end).
transcribe_status fold_batch_norm(ParakeetModel& m);

// F32 copies of the F16 pointwise convolution weights on a CPU primary back end.
transcribe_status promote_pointwise_weights(ParakeetModel& m);

}  // namespace transcribe::parakeet

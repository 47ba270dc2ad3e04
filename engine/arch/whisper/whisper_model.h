// The whisper model and session: what a load leaves behind (tokenizer, hyper-parameters,
// weights, back ends, language table, front end) and what a session keeps between runs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arch_family.h"
#include "hparams.h"
#include "kv_cache.h"
#include "transcribe_whisper.h"
#include "mel.h"
#include "tensors.h"
#include "tokenizer.h"

namespace transcribe::whisper {

class WhisperModel : public ArchModel {
 public:
  const Tokenizer* tokenizer() const override { return &tokenizer_; }

  Tokenizer tokenizer_;
  WhisperHParams hparams;
  WhisperTensors tensors;
  std::vector<std::string> language_codes;
  std::vector<int32_t> language_token_ids;  // parallel to language_codes; empty without language detection
  std::optional<MelFrontend> frontend;
};

// Phases the performance trace times: graph construction ("build"), scheduler allocation with
// the input upload ("alloc"), computation, reading results back ("tget") and the host work on the
// logits ("cpu", also split into suppression, timestamp rules, picking and log-probability).
enum PerfPhase : int {
  kEncBuild, kEncAlloc, kEncCompute, kEncTget,
  kCrossBuild, kCrossAlloc, kCrossCompute,
  kPromptBuild, kPromptAlloc, kPromptCompute, kPromptTget, kPromptCpu,
  kStepBuild, kStepAlloc, kStepCompute, kStepTget, kStepCpu,
  kPromptSuppress, kPromptTs, kPromptSample, kPromptLogprob,
  kStepSuppress, kStepTs, kStepSample, kStepLogprob,
  kPerfPhases
};

struct PerfCounters {
  uint64_t total_us[kPerfPhases] = {};
  int32_t count[kPerfPhases] = {};
  int32_t chunks = 0;

  void add(PerfPhase p, int64_t us) {
    total_us[p] += static_cast<uint64_t>(us > 0 ? us : 0);
    ++count[p];
  }
};

class WhisperSession : public ArchSession {
 public:
  explicit WhisperSession(WhisperModel* m) : ArchSession(m) {}
  ~WhisperSession() override;

  WhisperModel& wmodel() const { return *static_cast<WhisperModel*>(model); }

  size_t compute_ctx_size = 0;  // bytes of compute_ctx
  struct EncOut {
    vt::Tensor* tensor = nullptr;
    vt::Context* ctx = nullptr;
    vt::Buffer* buffer = nullptr;
    int64_t ne0 = 0, ne1 = 0;
  } enc_out;
  std::vector<float> enc_host;
  std::vector<float> features;  // frame-major
  WhisperKvCache kv;
  bool encoder_flash = true;
  bool decoder_flash = true;
  std::vector<transcribe_whisper_chunk_trace> chunk_traces;
  PerfCounters perf;
  std::vector<double> sample_scratch;
};

// The whisper row's model test.
bool is_whisper(const transcribe_model* m);

// Builds the model's front end from the hyper-parameters and optional tables: 0, or 4 when the
// normalisation is not accepted (the model is then untouched).
transcribe_status init_frontend(const WhisperHParams& hp, std::vector<float> filterbank, std::vector<float> window,
                                std::optional<MelFrontend>& frontend);

// Writes the whisper capabilities into the base model.
void set_capabilities(transcribe_model& m);

}  // namespace transcribe::whisper

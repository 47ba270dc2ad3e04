// The sensevoice model and session: what a load leaves behind (tokenizer, hyper-parameters,
// weights, back ends, the filterbank front end) and what a session keeps between runs (graph
// context, scheduler and the host buffers of the last run).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "arch_family.h"
#include "fbank.h"
#include "hparams.h"
#include "tensors.h"
#include "tokenizer.h"

namespace transcribe::sensevoice {

class SenseVoiceModel : public ArchModel {
 public:
  const Tokenizer* tokenizer() const override { return &tokenizer_; }

  Tokenizer tokenizer_;
  SenseVoiceHParams hparams;
  int32_t vocab_size = 0;  // the tokenizer's token count
  SenseVoiceWeights weights;
  std::unique_ptr<FbankLfrFrontend> frontend;  // built at load; read-only afterwards
};

// One caller's state; serves one run at a time. The model must outlive it.
class SenseVoiceSession : public ArchSession {
 public:
  explicit SenseVoiceSession(SenseVoiceModel* m) : ArchSession(m) {}

  SenseVoiceModel& smodel() const { return *static_cast<SenseVoiceModel*>(model); }

  std::vector<float> features;         // I × T (× B), frame-major
  std::vector<float> pe;               // I × (T + 4)
  std::vector<float> log_probs;        // V × (T + 4) (× B)
  std::vector<int32_t> collapsed;      // the kept ids of the last decode
};

bool is_sensevoice(const transcribe_model* m);

}  // namespace transcribe::sensevoice

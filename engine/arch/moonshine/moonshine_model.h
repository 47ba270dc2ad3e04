// The moonshine model and session: what a load leaves behind (tokenizer, hyper-parameters,
// weights, back ends) and what a session keeps between runs (graph context, scheduler, the last
// encoder output and the key/value cache).
#pragma once

#include <vector>

#include "arch_family.h"
#include "hparams.h"
#include "kv_cache.h"
#include "tensors.h"
#include "tokenizer.h"

namespace transcribe::moonshine {

class MoonshineModel : public ArchModel {
 public:
  const Tokenizer* tokenizer() const override { return &tokenizer_; }

  Tokenizer tokenizer_;
  MoonshineHParams hparams;
  MoonshineTensors tensors;
};

// One caller's state; serves one run at a time. The model must outlive it.
class MoonshineSession : public ArchSession {
 public:
  explicit MoonshineSession(MoonshineModel* m) : ArchSession(m) {}
  ~MoonshineSession() override;

  MoonshineModel& mmodel() const { return *static_cast<MoonshineModel*>(model); }

  std::vector<float> enc_out;          // D × T_enc, frame-major
  int32_t T_enc = 0;
  MoonshineKvCache kv;
  bool enc_flash = true;
  bool dec_flash = true;
};

bool is_moonshine(const transcribe_model* m);

// One decoder step of the run: the decoder-with-cache graph for token x at position p (the
// log-probabilities on the first step, the argmax after it); `next` receives the next token and
// both `n_past` and the cache's row count become p + 1. `dump_name` names a later step's dump.
transcribe_status decode_token(MoonshineSession& s, int32_t p, int32_t x, bool first, const char* dump_name,
                               int32_t& next, int32_t& n_past);

}  // namespace transcribe::moonshine

// The whisper run over one utterance: windows of 30 s, language detection, prompts with earlier
// text, temperature fallback and timestamped segments. The setup and the helpers declared here
// are shared with the batched run, so both decide task, language, prompt and temperatures alike.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "transcribe_whisper.h"
#include "whisper_model.h"

namespace transcribe::whisper {

// The most temperatures one window may try: what the fallback rule gives for an increment of
// 0.1 from 0, so an increment near zero or a start far below 0 still makes a short list.
inline constexpr size_t kMaxTemperatures = 11;

// `start`, then start + k × increment while at most 1.0001, at most kMaxTemperatures entries.
std::vector<float> temperature_list(float start, float increment);

// Everything one run decides before its first window.
struct Plan {
  transcribe_whisper_run_ext ext{};
  bool timestamps = false;
  int32_t task_token = -1, lang_token = -1;
  int32_t eot = 50257, ts_begin = 0, n_vocab = 0, n_text_ctx = 0, sop = -1, prompt_cap = 0;
  std::vector<int32_t> prompt;
  std::vector<float> temperatures;
  int32_t max_initial_index = -1;
};

// One decoding attempt: the picked tokens (the end-of-text token left out), their text tokens,
// the sum and count of every pick's log-probability, and whether it ended with end-of-text.
struct Attempt {
  std::vector<int32_t> tokens, text;
  double logprob_sum = 0;
  int32_t count = 0;
  bool ended = false;
};

// The compression ratio of an attempt's tokens (with end-of-text when it ended there) and its
// mean log-probability per pick (minus infinity without picks): what decides whether it stands.
struct Judgement {
  float ratio = 0.0f, mean = 0.0f;
};
Judgement judge(const Attempt& a, int32_t eot, int32_t n_vocab);

// Task, language and the token ids of the run parameters; a refusal is logged.
transcribe_status make_plan(const WhisperModel& m, const transcribe_run_params* p, Plan& plan);

// The extension (defaults when absent), the prompt, the temperatures and the first-timestamp
// limit; a refusal is logged.
transcribe_status read_extension(const WhisperModel& m, const transcribe_run_params* p, Plan& plan);

// Language detection over the encoder output in the session's `enc_out` (n_enc frames): the
// table entry with the largest logit after SOT, first on ties; lang_token and code are left
// untouched when no entry is usable.
transcribe_status detect_language(WhisperSession& s, const WhisperModel& m, int n_enc, int32_t& lang_token,
                                  std::string& code);

// The element type of the key/value caches: 0 (F32) or 1 (F16), from the session's setting.
int32_t kv_type_for(const WhisperSession& s, const WhisperModel& m);

// Reads row `row` of an [n_vocab, rows] output into `out`.
void read_row(const vt::Tensor* t, int row, int32_t n_vocab, std::vector<float>& out);

// softmax(x)[id] over the finite entries; 0 for an id outside x or a non-finite entry.
float softmax_at(const std::vector<float>& x, int32_t id);

// Writes `v` (at most the tensor's size) into a device tensor; a null tensor is skipped.
template <typename T>
bool upload(vt::Tensor* t, const std::vector<T>& v) {
  if (t == nullptr) return true;
  return vt::backend_tensor_set(t, v.data(), 0, std::min(v.size() * sizeof(T), vt::nbytes(t)));
}

}  // namespace transcribe::whisper

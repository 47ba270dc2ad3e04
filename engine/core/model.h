// The model and session base classes every architecture derives from, with the result lists the
// getters read and the streaming state of the session.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "arch.h"
#include "transcribe.h"

namespace transcribe {

class Tokenizer;

struct TokenElement {
  int32_t id = 0;
  std::string text;
  float p = 0.0f;
  int64_t t0_ms = 0;
  int64_t t1_ms = 0;
  int32_t segment = 0;
  int32_t word = 0;
};

struct WordElement {
  std::string text;
  int64_t t0_ms = 0;
  int64_t t1_ms = 0;
  int32_t segment = 0;
  int32_t first_token = 0;
  int32_t n_tokens = 0;
};

struct SegmentElement {
  std::string text;
  int64_t t0_ms = 0;
  int64_t t1_ms = 0;
  int32_t first_word = 0;
  int32_t n_words = 0;
  int32_t first_token = 0;
  int32_t n_tokens = 0;
};

// One utterance's result of a batched run; owns everything it holds.
struct UtteranceResult {
  std::vector<TokenElement> tokens;
  std::vector<WordElement> words;
  std::vector<SegmentElement> segments;
  std::string text;
  std::string detected_language;
  uint32_t returned_timestamps = 0;
  uint8_t has_result = 0;
  int32_t status = 0;
  int64_t mel_us = 0;
  int64_t encode_us = 0;
  int64_t decode_us = 0;
};

}  // namespace transcribe

// A loaded model. Read-only after loading; sessions must be freed before it.
struct transcribe_model {
  transcribe_model();
  virtual ~transcribe_model();
  transcribe_model(const transcribe_model&) = delete;
  transcribe_model& operator=(const transcribe_model&) = delete;

  // The model's tokenizer, or null.
  virtual const transcribe::Tokenizer* tokenizer() const { return nullptr; }

  // Replace a language list; refreshes the capability record's count and pointer array.
  void set_languages(std::vector<std::string> list);
  void set_target_languages(std::vector<std::string> list);

  // Identity of this model for process-wide caches: unique for the life of the process, never
  // reused after the model is freed (unlike its address).
  const uint64_t id;
  const transcribe_arch_ops* ops = nullptr;
  std::string variant;
  std::map<std::string, std::string> metadata;
  std::string backend_name;
  transcribe_capabilities caps{};  // struct_size slot unused
  uint64_t features = 0;
  int64_t load_us = 0;
  std::vector<std::string> languages;
  std::vector<const char*> language_ptrs;
  std::vector<std::string> target_languages;
  std::vector<const char*> target_language_ptrs;
  std::vector<std::string> translation_pairs;
};

// A session of one model; serves one call at a time.
struct transcribe_session {
  explicit transcribe_session(transcribe_model* m = nullptr) : model(m) {}
  virtual ~transcribe_session();
  transcribe_session(const transcribe_session&) = delete;
  transcribe_session& operator=(const transcribe_session&) = delete;

  // Empties the result and every stream field (batch results, stage times, abort callback stay).
  void clear_result();

  transcribe_model* model = nullptr;
  int32_t n_threads = 0;
  int32_t n_ctx = 0;
  int32_t compute_type = 0;
  int64_t mel_us = 0, encode_us = 0, decode_us = 0;
  std::vector<transcribe::TokenElement> tokens;
  std::vector<transcribe::WordElement> words;
  std::vector<transcribe::SegmentElement> segments;
  std::string text;
  std::vector<transcribe::UtteranceResult> batch_results;
  std::string detected_language;
  uint32_t returned_timestamps = 0;
  uint8_t has_result = 0;
  transcribe_abort_callback abort_callback = nullptr;
  void* abort_user_data = nullptr;
  uint8_t aborted = 0;
  uint8_t truncated = 0;

  // Streaming state.
  int32_t stream_state = 0;  // 0 idle, 1 streaming, 2 finished, 3 failed
  uint32_t revision = 0;
  int32_t stable_segments = 0, stable_words = 0, stable_tokens = 0;
  int32_t stream_error = 0;
  int64_t received_us = 0, processed_us = 0;
  uint32_t commit_mode = 0;
  uint32_t agreement = 0;
  std::string stream_language, stream_target_language;
  std::string committed;
  std::string tentative;
  uint64_t committed_pos = 0;
  std::deque<std::string> history;
};

namespace transcribe {

// The shared checks of a run's parameters against the model (also used by stream begin).
transcribe_status validate_run_params(const transcribe_model& model, const transcribe_run_params& p);

// Asks the session's abort callback (if any) whether to stop; on a yes marks the session aborted.
bool abort_requested(transcribe_session& s);

// The PNC/ITN warnings for a run or stream start.
void warn_pnc_itn(const transcribe_model& model, const transcribe_run_params& p);

// A defaults record with the caller's bytes copied over it, up to the caller's struct_size.
transcribe_run_params copy_run_params(const transcribe_run_params* p);
transcribe_stream_params copy_stream_params(const transcribe_stream_params* p);

}  // namespace transcribe

// Sessions: creation, the one-shot run with the core's checks, and the result getters.
#include <algorithm>
#include <cstring>

#include "log.h"
#include "model.h"

transcribe_session::~transcribe_session() = default;

void transcribe_session::clear_result() {
  tokens.clear();
  words.clear();
  segments.clear();
  text.clear();
  detected_language.clear();
  returned_timestamps = 0;
  has_result = 0;
  revision = 0;
  stable_segments = stable_words = stable_tokens = 0;
  stream_error = 0;
  received_us = processed_us = 0;
  commit_mode = 0;
  agreement = 0;
  committed.clear();
  tentative.clear();
  committed_pos = 0;
  history.clear();
}

namespace transcribe {
namespace {

// Rank of a requested granularity: none 0, segment 1, word 2, token 3.
int request_rank(uint32_t ts) { return ts == 0 ? 0 : static_cast<int>(ts) - 1; }

// Rank of what a model gives: 0 → 0, 1 → −1, 2 → 1, 3 → 2, 4 → 3, else −1.
int model_rank(int32_t ts) {
  switch (ts) {
    case 0: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    default: return -1;
  }
}

bool in_list(const char* code, const char* const* list, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (list[i] != nullptr && std::strcmp(list[i], code) == 0) return true;
  return false;
}

const char* or_unknown(const char* s) { return (s == nullptr || *s == '\0') ? "(unknown)" : s; }

}  // namespace

bool abort_requested(transcribe_session& s) {
  if (s.abort_callback == nullptr || s.abort_callback(s.abort_user_data) == 0) return false;
  s.aborted = 1;
  return true;
}

transcribe_run_params copy_run_params(const transcribe_run_params* p) {
  transcribe_run_params r;
  transcribe_run_params_init(&r);
  if (p != nullptr) {
    std::memcpy(&r, p, static_cast<size_t>(std::min<uint64_t>(p->struct_size, sizeof r)));
    if (p->struct_size < 60) r.arch_param = -1;
  }
  return r;
}

transcribe_stream_params copy_stream_params(const transcribe_stream_params* p) {
  transcribe_stream_params r;
  transcribe_stream_params_init(&r);
  if (p != nullptr) std::memcpy(&r, p, static_cast<size_t>(std::min<uint64_t>(p->struct_size, sizeof r)));
  return r;
}

transcribe_status validate_run_params(const transcribe_model& model, const transcribe_run_params& p) {
  if (p.task > 1 || p.timestamps > 4 || p.pnc > 2 || p.itn > 2) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (p.timestamps != TRANSCRIBE_TIMESTAMPS_DEFAULT && request_rank(p.timestamps) > model_rank(model.caps.timestamps))
    return TRANSCRIBE_ERR_UNSUPPORTED_TIMESTAMPS;
  const auto& caps = model.caps;
  if (p.language != nullptr && caps.n_languages > 0 && caps.languages != nullptr &&
      !in_list(p.language, caps.languages, caps.n_languages))
    return TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE;
  if (p.task == 1 && p.target_language != nullptr) {
    if (caps.n_target_languages > 0 && caps.target_languages != nullptr &&
        !in_list(p.target_language, caps.target_languages, caps.n_target_languages))
      return TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE;
    if (p.language != nullptr && !model.translation_pairs.empty()) {
      if (*p.language == '\0' || *p.target_language == '\0') return TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE;
      const std::string pair = std::string(p.language) + ">" + p.target_language;
      if (std::find(model.translation_pairs.begin(), model.translation_pairs.end(), pair) ==
          model.translation_pairs.end())
        return TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE;
    }
  }
  return TRANSCRIBE_OK;
}

void warn_pnc_itn(const transcribe_model& model, const transcribe_run_params& p) {
  const char* arch = or_unknown(model.ops ? model.ops->name : nullptr);
  const char* variant = or_unknown(model.variant.c_str());
  if (p.pnc != 0 && !((model.features >> TRANSCRIBE_FEATURE_PNC) & 1u))
    log_warn512(
        "transcribe_run: caller requested pnc=%s but model '%s' (variant '%s') does not support pnc control; "
        "output will use the model's default behavior. Use transcribe_model_supports(model, "
        "TRANSCRIBE_FEATURE_PNC) to pre-check.",
        p.pnc == 2 ? "ON" : "OFF", arch, variant);
  if (p.itn != 0 && !((model.features >> TRANSCRIBE_FEATURE_ITN) & 1u))
    log_warn512(
        "transcribe_run: caller requested itn=%s but model '%s' (variant '%s') does not support itn control; "
        "output will use the model's default behavior. Use transcribe_model_supports(model, "
        "TRANSCRIBE_FEATURE_ITN) to pre-check.",
        p.itn == 2 ? "ON" : "OFF", arch, variant);
}

namespace {

bool has_result(const transcribe_session* s) { return s != nullptr && s->has_result == 1; }

// Shared frame of the three element getters: size check, zeroing, bounds; `fill` copies the element.
template <typename Rec, typename List, typename Fill>
transcribe_status get_element(const transcribe_session* s, int32_t index, Rec* out,
                              const List& (*list)(const transcribe_session&), Fill fill) {
  if (out == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (out->struct_size < 48) return TRANSCRIBE_ERR_STRUCT_SIZE;
  std::memset(reinterpret_cast<char*>(out) + 8, 0, 40);
  if (has_result(s) && index >= 0 && static_cast<size_t>(index) < list(*s).size()) fill(*out, list(*s)[index]);
  return TRANSCRIBE_OK;
}

const std::vector<SegmentElement>& seg_list(const transcribe_session& s) { return s.segments; }
const std::vector<WordElement>& word_list(const transcribe_session& s) { return s.words; }
const std::vector<TokenElement>& tok_list(const transcribe_session& s) { return s.tokens; }

}  // namespace
}  // namespace transcribe

using namespace transcribe;

extern "C" {

transcribe_status transcribe_session_init(transcribe_model* model, const transcribe_session_params* params,
                                          transcribe_session** out) {
  return guarded("transcribe_session_init", [&]() -> transcribe_status {
    if (out == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    *out = nullptr;
    if (model == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    transcribe_session_params defaults;
    transcribe_session_params_init(&defaults);
    const transcribe_session_params* p = params ? params : &defaults;
    if (p->struct_size < 16) return TRANSCRIBE_ERR_STRUCT_SIZE;
    if (p->n_threads < 0 || p->compute_type > 2 || (p->struct_size >= 20 && p->n_ctx < 0))
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    if (model->ops == nullptr || model->ops->session_init == nullptr) return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
    const transcribe_status st = model->ops->session_init(model, p, out);
    if (st == TRANSCRIBE_OK) return st;
    delete *out;
    *out = nullptr;
    return st;
  });
}

void transcribe_session_free(transcribe_session* session) { delete session; }

void transcribe_set_abort_callback(transcribe_session* session, transcribe_abort_callback cb, void* user_data) {
  if (session == nullptr) return;
  session->abort_callback = cb;
  session->abort_user_data = user_data;
}

transcribe_status transcribe_run(transcribe_session* session, const float* samples, int32_t n,
                                 const transcribe_run_params* params) {
  return guarded("transcribe_run", [&]() -> transcribe_status {
    if (session == nullptr || samples == nullptr || n < 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    session->batch_results.clear();
    transcribe_run_params defaults;
    transcribe_run_params_init(&defaults);
    const transcribe_run_params* p = params ? params : &defaults;
    if (p->struct_size < 56) return TRANSCRIBE_ERR_STRUCT_SIZE;
    if (session->stream_state == 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    transcribe_model* model = session->model;
    if (p->ext != nullptr && model != nullptr && model->ops != nullptr) {
      if (p->ext->struct_size < 16) return TRANSCRIBE_ERR_STRUCT_SIZE;
      if (model->ops->ext_accepts == nullptr || !model->ops->ext_accepts(model, 0, p->ext->kind))
        return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
    if (model != nullptr) {
      warn_pnc_itn(*model, *p);
      if (const transcribe_status st = validate_run_params(*model, *p)) return st;
      if (p->task == 1 && model->caps.translate != 1) return TRANSCRIBE_ERR_UNSUPPORTED_TASK;
      if (model->ops != nullptr && model->ops->validate_run != nullptr)
        if (const transcribe_status st = model->ops->validate_run(session, p)) return st;
    }
    session->clear_result();
    session->aborted = 0;
    session->truncated = 0;
    session->stream_state = 0;
    session->mel_us = session->encode_us = session->decode_us = 0;
    if (model == nullptr || model->ops == nullptr || model->ops->run == nullptr) return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
    return model->ops->run(session, samples, n, p);
  });
}

transcribe_status transcribe_get_timings(const transcribe_session* session, transcribe_timings* out) {
  if (session == nullptr || out == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (out->struct_size < 24) return TRANSCRIBE_ERR_STRUCT_SIZE;
  out->load_ms = session->model ? static_cast<float>(session->model->load_us / 1000.0) : 0.0f;
  out->mel_ms = static_cast<float>(session->mel_us / 1000.0);
  out->encode_ms = static_cast<float>(session->encode_us / 1000.0);
  out->decode_ms = static_cast<float>(session->decode_us / 1000.0);
  return TRANSCRIBE_OK;
}

const char* transcribe_full_text(const transcribe_session* s) { return has_result(s) ? s->text.c_str() : ""; }
const char* transcribe_detected_language(const transcribe_session* s) {
  return has_result(s) ? s->detected_language.c_str() : "";
}
uint32_t transcribe_returned_timestamp_kind(const transcribe_session* s) {
  return has_result(s) ? s->returned_timestamps : 0;
}
int32_t transcribe_n_segments(const transcribe_session* s) {
  return has_result(s) ? static_cast<int32_t>(s->segments.size()) : 0;
}
int32_t transcribe_n_words(const transcribe_session* s) {
  return has_result(s) ? static_cast<int32_t>(s->words.size()) : 0;
}
int32_t transcribe_n_tokens(const transcribe_session* s) {
  return has_result(s) ? static_cast<int32_t>(s->tokens.size()) : 0;
}

transcribe_status transcribe_get_segment(const transcribe_session* s, int32_t index, transcribe_segment* out) {
  return get_element(s, index, out, &seg_list, [](transcribe_segment& r, const SegmentElement& e) {
    r.t0_ms = e.t0_ms;
    r.t1_ms = e.t1_ms;
    r.first_word = e.first_word;
    r.n_words = e.n_words;
    r.first_token = e.first_token;
    r.n_tokens = e.n_tokens;
    r.text = e.text.c_str();
  });
}

transcribe_status transcribe_get_word(const transcribe_session* s, int32_t index, transcribe_word* out) {
  return get_element(s, index, out, &word_list, [](transcribe_word& r, const WordElement& e) {
    r.t0_ms = e.t0_ms;
    r.t1_ms = e.t1_ms;
    r.segment = e.segment;
    r.first_token = e.first_token;
    r.n_tokens = e.n_tokens;
    r.text = e.text.c_str();
  });
}

transcribe_status transcribe_get_token(const transcribe_session* s, int32_t index, transcribe_token* out) {
  return get_element(s, index, out, &tok_list, [](transcribe_token& r, const TokenElement& e) {
    r.id = e.id;
    r.p = e.p;
    r.t0_ms = e.t0_ms;
    r.t1_ms = e.t1_ms;
    r.segment = e.segment;
    r.word = e.word;
    r.text = e.text.c_str();
  });
}

}  // extern "C"

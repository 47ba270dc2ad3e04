// The scripted test row.
#include "test_arch.h"

#include <new>
#include <stdexcept>

namespace transcribe::test {
namespace {

void set_text(transcribe_session* s, const std::string& text) {
  s->text = text;
  s->has_result = 1;
  s->tokens.clear();
  s->tokens.push_back(TokenElement{7, text, 0.5f, 0, 10, 0, 0});
}

transcribe_status session_init(transcribe_model* m, const transcribe_session_params* p, transcribe_session** out) {
  if (m->ops != scripted_row()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto* s = new ScriptedSession(m);
  s->n_threads = p->n_threads;
  s->compute_type = static_cast<int32_t>(p->compute_type);
  s->n_ctx = p->struct_size >= 20 ? p->n_ctx : 0;
  *out = s;
  return TRANSCRIBE_OK;
}

transcribe_status run(transcribe_session* s, const float*, int32_t n, const transcribe_run_params*) {
  auto* m = static_cast<ScriptedModel*>(s->model);
  if (n == kThrowingLength) throw std::runtime_error("scripted failure");
  if (n == kOutOfMemoryLength) throw std::bad_alloc();
  ++m->runs;
  set_text(s, "run of " + std::to_string(n));
  s->words.push_back(WordElement{"run", 0, 5, 0, 0, 1});
  s->words.push_back(WordElement{"of", 5, 8, 0, 0, 1});
  s->segments.push_back(SegmentElement{s->text, 0, 10, 0, 2, 0, 1});
  s->returned_timestamps = TRANSCRIBE_TIMESTAMPS_SEGMENT;
  s->mel_us = 1500;
  if (s->abort_callback != nullptr && s->abort_callback(s->abort_user_data) != 0) {
    s->aborted = 1;
    return TRANSCRIBE_ERR_ABORTED;
  }
  return TRANSCRIBE_OK;
}

transcribe_status stream_init(transcribe_session* s, const transcribe_run_params*, const transcribe_stream_params*) {
  static_cast<ScriptedSession*>(s)->fed = 0;
  return TRANSCRIBE_OK;
}

transcribe_status stream_feed(transcribe_session* s, const float*, int32_t n, transcribe_stream_update* u) {
  auto* ss = static_cast<ScriptedSession*>(s);
  auto* m = static_cast<ScriptedModel*>(s->model);
  if (m->feed_status != TRANSCRIBE_OK) return m->feed_status;
  if (ss->fed < m->hypotheses.size()) set_text(s, m->hypotheses[ss->fed]);
  ++ss->fed;
  s->received_us += int64_t(n) * 1000 / 16;
  s->processed_us = s->received_us;
  if (u != nullptr) {
    u->received_ms = s->received_us / 1000;
    u->processed_ms = s->processed_us / 1000;
  }
  return TRANSCRIBE_OK;
}

transcribe_status stream_finalize(transcribe_session* s, transcribe_stream_update*) {
  auto* m = static_cast<ScriptedModel*>(s->model);
  if (m->use_final) set_text(s, m->final_text);
  return TRANSCRIBE_OK;
}

void stream_reset(transcribe_session* s) { static_cast<ScriptedSession*>(s)->fed = 0; }

bool ext_accepts(transcribe_model*, uint32_t place, uint32_t tag) { return place == 1 && tag == fourcc("TEST"); }

const transcribe_arch_ops kRow = {
    "scripted_test", nullptr, &session_init, &run, nullptr, nullptr, &stream_init, &stream_feed,
    &stream_finalize, &stream_reset, &ext_accepts, nullptr, nullptr,
};

}  // namespace

const transcribe_arch_ops* scripted_row() { return &kRow; }

std::unique_ptr<ScriptedModel> make_scripted_model() {
  auto m = std::make_unique<ScriptedModel>();
  m->ops = scripted_row();
  m->variant = "tiny";
  m->caps.sample_rate = 16000;
  m->caps.streaming = 1;
  m->caps.timestamps = TRANSCRIBE_TIMESTAMPS_SEGMENT;
  m->set_languages({"en", "de"});
  m->load_us = 2500;
  return m;
}

}  // namespace transcribe::test

// Models, sessions and streams of the binding.
#include <cstring>
#include <limits>

#include "binding.h"
#include "transcribe.h"
#include "transcribe_whisper.h"

namespace transcribe::binding {

struct ModelHandle {
  explicit ModelHandle(transcribe_model* m) : native(m) {}
  ~ModelHandle() { transcribe_model_free(native); }
  ModelHandle(const ModelHandle&) = delete;
  ModelHandle& operator=(const ModelHandle&) = delete;

  transcribe_model* native;
  std::mutex lock;             // around every native call that runs or streams
  bool stream_active = false;  // guarded by `lock`
};

struct SessionState {
  SessionState(std::shared_ptr<ModelHandle> m, transcribe_session* s) : model(std::move(m)), native(s) {}
  ~SessionState() { transcribe_session_free(native); }
  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;

  std::shared_ptr<ModelHandle> model;  // declared first: the session is freed before the model
  transcribe_session* native;
  std::shared_ptr<std::atomic<bool>> abort_flag;
};

namespace {

// Run parameters with owned copies of the strings they point at.
struct NativeRunParams {
  transcribe_run_params params{};
  std::string language, target_language, initial_prompt;
  transcribe_whisper_run_ext whisper{};
};

// The "WHRN" record: the engine's defaults with the options that are set written over them.
void fill_whisper(const WhisperOptions& w, NativeRunParams& out) {
  transcribe_whisper_run_ext& e = out.whisper;
  transcribe_whisper_run_ext_init(&e);
  if (w.initial_prompt) {
    out.initial_prompt = *w.initial_prompt;
    e.initial_prompt = out.initial_prompt.c_str();
  }
  if (w.condition_on_prev_tokens) e.condition_on_prev_tokens = *w.condition_on_prev_tokens ? 1 : 0;
  const std::pair<const std::optional<float>*, float*> floats[] = {
      {&w.temperature, &e.temperature},
      {&w.temperature_increment, &e.temperature_increment},
      {&w.compression_ratio_threshold, &e.compression_ratio_threshold},
      {&w.logprob_threshold, &e.logprob_threshold},
      {&w.no_speech_threshold, &e.no_speech_threshold},
      {&w.max_initial_timestamp, &e.max_initial_timestamp}};
  for (const auto& [opt, field] : floats)
    if (*opt) *field = **opt;
  if (w.max_prompt_tokens) e.max_prompt_tokens = *w.max_prompt_tokens;
  if (w.seed) e.seed = *w.seed;
  out.params.ext = reinterpret_cast<const transcribe_ext_header*>(&e);
}

std::optional<size_t> nul_position(const std::string& s) {
  const size_t p = s.find('\0');
  return p == std::string::npos ? std::nullopt : std::optional<size_t>(p);
}

Result<void> build_run_params(const RunOptions& o, NativeRunParams& out) {
  transcribe_run_params_init(&out.params);
  const std::optional<std::string> none;
  for (const auto* s : {&o.language, &o.target_language, o.whisper ? &o.whisper->initial_prompt : &none})
    if (*s)
      if (auto p = nul_position(**s)) return std::unexpected(interior_nul(*p));
  if (o.language) out.language = *o.language;
  if (o.target_language) out.target_language = *o.target_language;
  out.params.language = o.language ? out.language.c_str() : nullptr;
  out.params.target_language = o.target_language ? out.target_language.c_str() : nullptr;
  out.params.task = o.task;
  out.params.timestamps = o.timestamps;
  out.params.pnc = o.pnc;
  out.params.itn = o.itn;
  out.params.special_tokens = o.special_tokens ? 1 : 0;
  out.params.arch_param = o.arch_param;
  if (o.whisper) fill_whisper(*o.whisper, out);
  return {};
}

Result<int32_t> sample_count(size_t n) {
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return std::unexpected(
        BindingError{ErrorKind::InvalidArgument, "length " + std::to_string(n) + " exceeds i32::MAX", nullptr});
  return static_cast<int32_t>(n);
}

TranscriptionResult collect(const transcribe_session* s) {
  TranscriptionResult r;
  r.text = lossy_utf8(transcribe_full_text(s));
  const std::string lang = lossy_utf8(transcribe_detected_language(s));
  if (!lang.empty()) r.detected_language = lang;
  const uint32_t ts = transcribe_returned_timestamp_kind(s);
  r.timestamps = ts <= 4 ? ts : 0;
  for (int32_t i = 0, n = transcribe_n_segments(s); i < n; ++i) {
    transcribe_segment e;
    transcribe_segment_init(&e);
    transcribe_get_segment(s, i, &e);
    r.segments.push_back({lossy_utf8(e.text), e.t0_ms, e.t1_ms, e.first_word, e.n_words, e.first_token, e.n_tokens});
  }
  for (int32_t i = 0, n = transcribe_n_words(s); i < n; ++i) {
    transcribe_word e;
    transcribe_word_init(&e);
    transcribe_get_word(s, i, &e);
    r.words.push_back({lossy_utf8(e.text), e.t0_ms, e.t1_ms, e.segment, e.first_token, e.n_tokens});
  }
  for (int32_t i = 0, n = transcribe_n_tokens(s); i < n; ++i) {
    transcribe_token e;
    transcribe_token_init(&e);
    transcribe_get_token(s, i, &e);
    r.tokens.push_back({lossy_utf8(e.text), e.t0_ms, e.t1_ms, e.id, e.p, e.segment, e.word});
  }
  transcribe_timings t;
  transcribe_timings_init(&t);
  transcribe_get_timings(s, &t);
  r.timings = {t.load_ms, t.mel_ms, t.encode_ms, t.decode_ms};
  return r;
}

StreamUpdate to_update(const transcribe_stream_update& u) {
  return StreamUpdate{u.received_ms, u.processed_ms, u.pending_ms, u.revision,
                      u.changed != 0, u.final != 0, u.committed_changed != 0, u.tentative_changed != 0};
}

int32_t abort_trampoline(void* user) {
  const auto* flag = static_cast<const std::atomic<bool>*>(user);
  return (flag != nullptr && flag->load()) ? 1 : 0;
}

std::vector<std::string> string_list(const char* const* list, int32_t n) {
  std::vector<std::string> out;
  for (int32_t i = 0; list != nullptr && i < n; ++i) out.push_back(lossy_utf8(list[i]));
  return out;
}

}  // namespace

Model::Model(transcribe_model* native) : handle_(std::make_shared<ModelHandle>(native)) {}

Result<Model> Model::load(const std::string& path, BackendKind backend, int32_t gpu_device) {
  if (auto p = nul_position(path)) return std::unexpected(interior_nul(*p));
  static constexpr uint32_t kRequest[] = {0, 1, 4, 2, 3, 5};  // Auto, Cpu, CpuWithAccel, Metal, Vulkan, Cuda
  transcribe_model_load_params params;
  transcribe_model_load_params_init(&params);
  params.backend = kRequest[static_cast<int>(backend)];
  params.gpu_device = gpu_device;
  transcribe_model* native = nullptr;
  const transcribe_status st = transcribe_model_load_file(path.c_str(), &params, &native);
  if (st != TRANSCRIBE_OK) return std::unexpected(status_error(st, "load " + path));
  return Model(native);
}

Capabilities Model::capabilities() const {
  transcribe_capabilities c;
  transcribe_capabilities_init(&c);
  transcribe_model_get_capabilities(handle_->native, &c);
  Capabilities out;
  out.languages = string_list(c.languages, c.n_languages);
  out.target_languages = string_list(c.target_languages, c.n_target_languages);
  out.max_audio_ms = c.max_audio_ms;
  out.sample_rate = c.sample_rate;
  out.lang_detect = c.lang_detect;
  out.translate = c.translate;
  out.streaming = c.streaming;
  out.arch_flag = c.arch_flag;
  out.timestamps = (c.timestamps >= 0 && c.timestamps <= 4) ? static_cast<uint32_t>(c.timestamps) : 0;
  return out;
}

Result<Session> Model::new_session(const SessionOptions& o) const {
  transcribe_session_params p;
  transcribe_session_params_init(&p);
  p.n_threads = o.n_threads;
  p.n_ctx = o.n_ctx;
  p.compute_type = o.compute_type;
  transcribe_session* native = nullptr;
  const transcribe_status st = transcribe_session_init(handle_->native, &p, &native);
  if (st != TRANSCRIBE_OK) return std::unexpected(status_error(st, "session init"));
  return Session(std::make_shared<SessionState>(handle_, native));
}

void Session::set_abort_flag(std::shared_ptr<std::atomic<bool>> flag) {
  state_->abort_flag = std::move(flag);
  transcribe_set_abort_callback(state_->native, &abort_trampoline, state_->abort_flag.get());
}

Result<TranscriptionResult> Session::run(std::span<const float> samples, const RunOptions& options) {
  NativeRunParams p;
  if (auto ok = build_run_params(options, p); !ok) return std::unexpected(ok.error());
  auto n = sample_count(samples.size());
  if (!n) return std::unexpected(n.error());
  ModelHandle& m = *state_->model;
  transcribe_status st;
  {
    std::lock_guard<std::mutex> lock(m.lock);
    if (m.stream_active)
      return std::unexpected(BindingError{
          ErrorKind::ModelBusy, "a stream is active on this model; finish or drop it before run()", nullptr});
    st = transcribe_run(state_->native, samples.data(), *n, &p.params);
  }
  if (st == TRANSCRIBE_OK) return collect(state_->native);
  BindingError e = status_error(st, "run");
  if (st == TRANSCRIBE_ERR_ABORTED || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED)
    e.partial = std::make_shared<const TranscriptionResult>(collect(state_->native));
  return std::unexpected(std::move(e));
}

Result<Stream> Session::begin_stream(const RunOptions& options) {
  NativeRunParams p;
  if (auto ok = build_run_params(options, p); !ok) return std::unexpected(ok.error());
  transcribe_stream_params sp;
  transcribe_stream_params_init(&sp);
  ModelHandle& m = *state_->model;
  std::lock_guard<std::mutex> lock(m.lock);
  if (m.stream_active)
    return std::unexpected(BindingError{ErrorKind::ModelBusy, "a stream is already active on this model", nullptr});
  const transcribe_status st = transcribe_stream_begin(state_->native, &p.params, &sp);
  if (st != TRANSCRIBE_OK) return std::unexpected(status_error(st, "stream begin"));
  m.stream_active = true;
  return Stream(state_);
}

Stream::Stream(Stream&& other) noexcept : state_(std::move(other.state_)), active_(other.active_) {
  other.active_ = false;
}

Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    release(true);
    state_ = std::move(other.state_);
    active_ = other.active_;
    other.active_ = false;
  }
  return *this;
}

Stream::~Stream() { release(true); }

void Stream::release(bool drop) {
  if (!state_ || (drop && !active_)) return;
  ModelHandle& m = *state_->model;
  std::lock_guard<std::mutex> lock(m.lock);
  transcribe_stream_reset(state_->native);
  if (active_) m.stream_active = false;
  active_ = false;
}

Result<StreamUpdate> Stream::feed(std::span<const float> samples) {
  auto n = sample_count(samples.size());
  if (!n) return std::unexpected(n.error());
  transcribe_stream_update u;
  transcribe_stream_update_init(&u);
  transcribe_status st;
  {
    std::lock_guard<std::mutex> lock(state_->model->lock);
    st = transcribe_stream_feed(state_->native, samples.data(), *n, &u);
  }
  if (st != TRANSCRIBE_OK) return std::unexpected(status_error(st, "stream feed"));
  return to_update(u);
}

StreamText Stream::text() const {
  transcribe_stream_text t;
  transcribe_stream_text_init(&t);
  transcribe_stream_get_text(state_->native, &t);
  return StreamText{lossy_utf8(t.text), lossy_utf8(t.committed), lossy_utf8(t.tentative)};
}

Result<StreamUpdate> Stream::finalize() {
  transcribe_stream_update u;
  transcribe_stream_update_init(&u);
  transcribe_status st;
  {
    std::lock_guard<std::mutex> lock(state_->model->lock);
    st = transcribe_stream_finalize(state_->native, &u);
    if (active_) state_->model->stream_active = false;
  }
  active_ = false;
  if (st != TRANSCRIBE_OK) return std::unexpected(status_error(st, "stream finalize"));
  return to_update(u);
}

void Stream::reset() { release(false); }

}  // namespace transcribe::binding

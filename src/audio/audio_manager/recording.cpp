// The recording lifecycle of the recording manager: start, stop with the extra buffer and the
// padding of short recordings, cancel, pause and resume; arming the rolling capture; and muting
// the system output while recording.
#include <algorithm>

#include "core/logging/log.h"
#include "audio/audio_manager/capture_clock.h"
#include "audio/audio_manager/log_target.h"
#include "audio/audio_manager/recording_manager.h"
#include "audio/audio_toolkit/live_sessions.h"

namespace vireth::audio {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kRecorderNotAvailable = "Recorder not available";
constexpr std::size_t kShortRecording = 16000;
constexpr std::size_t kPaddedLength = 20000;

const std::string* binding_of(const RecordingState& state) {
  if (const auto* r = std::get_if<RecordingActive>(&state)) return &r->binding_id;
  if (const auto* p = std::get_if<RecordingPaused>(&state)) return &p->binding_id;
  return nullptr;
}

}  // namespace

AudioRecordingManager::AudioRecordingManager(app::AppHandle& app, platform::Platform& platform,
                                             std::shared_ptr<transcription::LiveStreamFeed> feed, Timings timings)
    : app_(app), platform_(platform), timings_(timings), feed_(std::move(feed)) {}

std::shared_ptr<AudioRecordingManager> AudioRecordingManager::create(
    app::AppHandle& app, platform::Platform& platform, std::shared_ptr<transcription::LiveStreamFeed> feed,
    Timings timings) {
  return std::shared_ptr<AudioRecordingManager>(new AudioRecordingManager(app, platform, std::move(feed), timings));
}

AudioRecordingManager::~AudioRecordingManager() {
  std::lock_guard lock(recorder_mutex_);
  if (recorder_) recorder_->close();  // its worker runs the callbacks into this object
}

settings::AppSettings AudioRecordingManager::read_settings() const {
  auto s = app_.store().get_settings();
  return s ? std::move(*s) : settings::get_default_settings();
}

bool AudioRecordingManager::is_recording() const {
  std::lock_guard lock(state_mutex_);
  return !std::holds_alternative<RecordingIdle>(state_);
}

bool AudioRecordingManager::is_paused() const {
  std::lock_guard lock(state_mutex_);
  return std::holds_alternative<RecordingPaused>(state_);
}

void AudioRecordingManager::emit_paused_state() const {
  (void)app_.emit_to("recording_overlay", "paused", wire::OrderedJson(is_paused()));
}

std::optional<KeptRecording> AudioRecordingManager::take_kept_recording() {
  std::lock_guard lock(kept_mutex_);
  return std::exchange(kept_, std::nullopt);
}

std::expected<void, std::string> AudioRecordingManager::start_recording(const std::string& binding_id,
                                                                        SessionId session) {
  std::lock_guard state_lock(state_mutex_);
  if (!std::holds_alternative<RecordingIdle>(state_)) return std::unexpected(std::string("Already recording"));
  close_generation_->fetch_add(1);
  if (auto opened = start_microphone_stream(); !opened) {
    VIRETH_ERROR(kManagerLogTarget, "Failed to open microphone stream: {}", opened.error());
    return std::unexpected(opened.error());
  }
  {
    std::lock_guard recorder_lock(recorder_mutex_);
    // Live before the worker creates its recovery file; the dictation that owns it leaves it.
    enter_live_session(session);
    if (!recorder_ || !recorder_->start(speech_samples_, detection_engaged_, session, 0)) {
      leave_live_session(session);
      return std::unexpected(std::string(kRecorderNotAvailable));
    }
    std::lock_guard capturing_lock(capturing_mutex_);
    capturing_ = true;
  }
  {
    std::lock_guard lock(session_mutex_);
    session_ = session;
  }
  {
    std::lock_guard lock(kept_mutex_);
    kept_.reset();
  }
  state_ = RecordingActive{binding_id};
  VIRETH_DEBUG(kManagerLogTarget, "Recording started for binding {}", binding_id);
  return {};
}

StopResult AudioRecordingManager::stop_recording(const std::string& binding_id, std::uint64_t epoch) {
  bool extra_buffer = false;
  {
    std::lock_guard state_lock(state_mutex_);
    const std::string* b = binding_of(state_);
    if (!b || *b != binding_id) return {};
    extra_buffer = std::holds_alternative<RecordingActive>(state_);
    state_ = RecordingStopping{};
  }
  std::optional<SessionId> session;
  {
    std::lock_guard lock(session_mutex_);
    session = std::exchange(session_, std::nullopt);
  }
  const auto settings = read_settings();
  if (settings.extra_recording_buffer_ms > 0 && extra_buffer) {
    VIRETH_DEBUG(kManagerLogTarget, "Extra recording buffer: sleeping {}ms before stopping",
                 settings.extra_recording_buffer_ms);
    auto& clock = *timings_.clock;
    const auto until = clock.now() + std::chrono::milliseconds(settings.extra_recording_buffer_ms);
    while (clock.now() < until) {
      if (cancel_epoch_->load() != epoch || app_.quit_token().stop_requested()) {
        VIRETH_DEBUG(kManagerLogTarget, "Recording stop cancelled during extra buffer");
        break;
      }
      clock.sleep_for(std::min<runtime::Clock::duration>(std::chrono::milliseconds(25), until - clock.now()));
    }
  }

  StopResult result;
  auto t0 = Clock::now();
  std::vector<float> samples;
  {
    std::lock_guard recorder_lock(recorder_mutex_);
    if (!recorder_) {
      VIRETH_ERROR(kManagerLogTarget, "{}", kRecorderNotAvailable);
    } else if (auto stopped = recorder_->stop(); stopped) {
      samples = std::move(*stopped);
    } else {
      VIRETH_ERROR(kManagerLogTarget, "stop() failed: {}", stopped.error());
    }
    std::lock_guard capturing_lock(capturing_mutex_);
    capturing_ = false;
  }
  result.recorder_stop = Clock::now() - t0;

  rolling_armed_.store(false);
  std::optional<RollingCapture> rolling;
  {
    std::lock_guard lock(rolling_mutex_);
    rolling = std::exchange(rolling_, std::nullopt);
  }
  VIRETH_DEBUG(kManagerLogTarget, "Session speech duration: none (VAD inactive this session)");

  // The state turns Idle only once the stream is closed, so that a start in between cannot have
  // its recording stopped by this close.
  t0 = Clock::now();
  close_after_recording();
  result.stream_close = Clock::now() - t0;
  {
    std::lock_guard state_lock(state_mutex_);
    state_ = RecordingIdle{};
  }

  if (cancel_epoch_->load() != epoch) {
    VIRETH_DEBUG(kManagerLogTarget, "Recording stop cancelled; keeping its samples for History");
    std::lock_guard lock(kept_mutex_);
    kept_ = KeptRecording{binding_id, std::move(samples), session};
    return {};
  }
  if (!samples.empty() && samples.size() < kShortRecording) samples.resize(kPaddedLength, 0.0f);
  if (rolling) {
    t0 = Clock::now();
    result.rolling = std::move(*rolling).check(samples);
    result.rolling_check = Clock::now() - t0;
  }
  result.recorded = true;
  result.samples = std::move(samples);
  result.session = session;
  return result;
}

std::optional<CancelledRecording> AudioRecordingManager::cancel_recording() {
  cancel_epoch_->fetch_add(1);
  std::string binding_id;
  {
    std::lock_guard state_lock(state_mutex_);
    if (std::holds_alternative<RecordingStopping>(state_)) {
      VIRETH_DEBUG(kManagerLogTarget, "Cancellation requested while recording is stopping");
      return std::nullopt;
    }
    const std::string* b = binding_of(state_);
    if (!b) return std::nullopt;
    binding_id = *b;
    // Stopping until the stream is closed: no start can slip in before the close.
    state_ = RecordingStopping{};
  }
  std::vector<float> samples;
  {
    std::lock_guard recorder_lock(recorder_mutex_);
    if (recorder_) samples = recorder_->stop().value_or(std::vector<float>{});
  }
  disarm_rolling();
  {
    std::lock_guard recorder_lock(recorder_mutex_);
    std::lock_guard capturing_lock(capturing_mutex_);
    capturing_ = false;
  }
  close_after_recording();
  std::optional<SessionId> session;
  {
    std::lock_guard lock(session_mutex_);
    session = std::exchange(session_, std::nullopt);
  }
  {
    std::lock_guard state_lock(state_mutex_);
    state_ = RecordingIdle{};
  }
  return CancelledRecording{std::move(binding_id), std::move(samples), session};
}

std::expected<void, std::string> AudioRecordingManager::do_pause(const std::string& binding_id) {
  std::lock_guard state_lock(state_mutex_);
  if (const auto* p = std::get_if<RecordingPaused>(&state_); p && p->binding_id == binding_id) return {};
  const auto* r = std::get_if<RecordingActive>(&state_);
  if (!r || r->binding_id != binding_id) return std::unexpected(std::string("Not recording"));
  {
    std::lock_guard recorder_lock(recorder_mutex_);
    if (recorder_) {
      if (auto sent = recorder_->pause(); !sent) return std::unexpected("pause() failed: " + sent.error());
    }
  }
  state_ = RecordingPaused{binding_id};
  VIRETH_DEBUG(kManagerLogTarget, "Recording paused for binding {}", binding_id);
  return {};
}

std::expected<void, std::string> AudioRecordingManager::do_resume(const std::string& binding_id) {
  std::lock_guard state_lock(state_mutex_);
  if (const auto* r = std::get_if<RecordingActive>(&state_); r && r->binding_id == binding_id) return {};
  const auto* p = std::get_if<RecordingPaused>(&state_);
  if (!p || p->binding_id != binding_id) return std::unexpected(std::string("Not paused"));
  {
    std::lock_guard recorder_lock(recorder_mutex_);
    if (recorder_) {
      if (auto sent = recorder_->resume(); !sent) return std::unexpected("resume() failed: " + sent.error());
    }
  }
  state_ = RecordingActive{binding_id};
  VIRETH_DEBUG(kManagerLogTarget, "Recording resumed for binding {}", binding_id);
  return {};
}

std::expected<void, std::string> AudioRecordingManager::pause() {
  std::string binding_id;
  {
    std::lock_guard state_lock(state_mutex_);
    const std::string* b = binding_of(state_);
    if (!b) return std::unexpected(std::string("No active recording"));
    binding_id = *b;
  }
  if (auto paused = do_pause(binding_id); !paused) return paused;
  mark_recording_paused_at();
  emit_paused_state();
  return {};
}

std::expected<void, std::string> AudioRecordingManager::resume() {
  std::string binding_id;
  {
    std::lock_guard state_lock(state_mutex_);
    const std::string* b = binding_of(state_);
    if (!b) return std::unexpected(std::string("No active recording"));
    binding_id = *b;
  }
  if (auto resumed = do_resume(binding_id); !resumed) return resumed;
  mark_recording_resumed();
  emit_paused_state();
  return {};
}

bool AudioRecordingManager::arm_rolling(transcription::RollingHandle handle, bool fixed_windows) {
  std::lock_guard state_lock(state_mutex_);
  std::lock_guard rolling_lock(rolling_mutex_);
  if (!std::holds_alternative<RecordingIdle>(state_) || rolling_) {
    VIRETH_INFO(kManagerLogTarget, "Rolling transcription not armed: a session is already active");
    return false;
  }
  if (handle.pending_model_id) {
    VIRETH_INFO(kManagerLogTarget,
                "Rolling transcription armed (awaiting the load of '{}'; segments queue until it is ready)",
                *handle.pending_model_id);
  } else {
    VIRETH_INFO(kManagerLogTarget, "Rolling transcription armed (model ready)");
  }
  rolling_.emplace(std::move(handle), fixed_windows);
  rolling_armed_.store(true);
  return true;
}

void AudioRecordingManager::disarm_rolling() {
  rolling_armed_.store(false);
  std::lock_guard lock(rolling_mutex_);
  rolling_.reset();
}

void AudioRecordingManager::set_output_muted(bool muted) const {
  // The result is ignored: a system without a reachable sound server makes this a no-op.
  if (auto done = platform_.audio().set_output_muted(muted); !done)
    VIRETH_DEBUG(kManagerLogTarget, "Output mute not changed: {}", done.error());
}

void AudioRecordingManager::apply_mute() {
  if (!read_settings().mute_while_recording) return;
  std::lock_guard open_lock(stream_open_mutex_);
  std::lock_guard muted_lock(muted_mutex_);
  if (!stream_open_) return;
  set_output_muted(true);
  output_muted_ = true;
  VIRETH_DEBUG(kManagerLogTarget, "Mute applied");
}

void AudioRecordingManager::remove_mute() {
  std::lock_guard muted_lock(muted_mutex_);
  if (!output_muted_) return;
  set_output_muted(false);
  output_muted_ = false;
  VIRETH_DEBUG(kManagerLogTarget, "Mute removed");
}

}  // namespace vireth::audio

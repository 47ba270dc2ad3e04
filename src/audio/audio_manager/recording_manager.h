// The AudioRecordingManager owns the microphone: it picks the input device, creates the recorder
// with its voice-activity detector once, opens the stream on demand and closes it after each
// recording (at once, or 30 s later with lazy close), keeps the recording state, starts, pauses,
// resumes, stops and cancels recordings, feeds the live stream and the rolling capture, and mutes
// the system output while recording when asked to.
//
// Thread rules: shared by reference counting with every thread that uses it; every method may be
// called from any thread. Locks are taken in this order and never in reverse:
//   recording state → stream open → output muted → recorder → capturing, session id, kept recording
// The rolling-capture lock is taken after the recording state, or alone by the worker thread;
// the device cache lock is taken alone or last, briefly.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/app/app_handle.h"
#include "core/runtime/clock.h"
#include "audio/audio_toolkit/recorder.h"
#include "audio/audio_manager/rolling_capture.h"
#include "audio/audio_manager/live_stream_feed.h"
#include "platform/platform.h"

namespace vireth::audio {

struct RecordingIdle {};
struct RecordingActive {
  std::string binding_id;
};
struct RecordingPaused {
  std::string binding_id;
};
struct RecordingStopping {};
using RecordingState = std::variant<RecordingIdle, RecordingActive, RecordingPaused, RecordingStopping>;

struct CachedDevice {
  std::string name;
  std::uint32_t id = 0;
  bool is_default = false;
};

// One input device as the device list shows it.
struct InputDeviceEntry {
  std::string index;  // decimal position among the input devices, from "0"
  std::string name;   // "Unknown" when unreadable
  InputDevice device;
  bool is_default = false;
};

struct KeptRecording {
  std::string binding_id;
  std::vector<float> samples;
  std::optional<SessionId> session;
};
using CancelledRecording = KeptRecording;

struct StopResult {
  bool recorded = false;  // false: the not-recording result
  std::vector<float> samples;
  std::optional<SessionId> session;
  std::optional<RollingResult> rolling;
  std::chrono::nanoseconds recorder_stop{};
  std::chrono::nanoseconds stream_close{};
  std::chrono::nanoseconds rolling_check{};
};

inline constexpr std::string_view kVadModelResource = "models/silero_vad_v4.onnx";
inline constexpr float kVadThreshold = 0.3f;

// How long the stream stays open after a recording with lazy close on, and the clock the extra
// recording buffer waits on.
struct RecordingManagerTimings {
  std::chrono::milliseconds lazy_close_delay{30000};
  runtime::Clock* clock = &runtime::steady_clock();  // the extra recording buffer
};

class AudioRecordingManager : public std::enable_shared_from_this<AudioRecordingManager> {
 public:
  using Timings = RecordingManagerTimings;

  // `app` and `platform` must outlive the manager and every thread it starts.
  static std::shared_ptr<AudioRecordingManager> create(app::AppHandle& app, platform::Platform& platform,
                                                       std::shared_ptr<transcription::LiveStreamFeed> feed,
                                                       Timings timings = {});
  ~AudioRecordingManager();
  AudioRecordingManager(const AudioRecordingManager&) = delete;
  AudioRecordingManager& operator=(const AudioRecordingManager&) = delete;

  // ---- the microphone stream
  std::expected<void, std::string> start_microphone_stream();
  void stop_microphone_stream();
  std::expected<void, std::string> create_vad_recorder();
  std::optional<InputDevice> resolve_input_device(const settings::AppSettings& settings);
  void clear_device_cache();
  void spawn_lazy_close();
  // The selected microphone changed: "Failed to update selected device: {}" when the reopen fails.
  std::expected<void, std::string> on_selected_microphone_changed();
  std::expected<std::vector<InputDeviceEntry>, std::string> list_input_devices();
  bool stream_open() const;

  // ---- recordings
  std::expected<void, std::string> start_recording(const std::string& binding_id, SessionId session);
  StopResult stop_recording(const std::string& binding_id, std::uint64_t cancel_epoch_at_request);
  std::optional<CancelledRecording> cancel_recording();
  std::expected<void, std::string> pause();
  std::expected<void, std::string> resume();
  std::expected<void, std::string> do_pause(const std::string& binding_id);
  std::expected<void, std::string> do_resume(const std::string& binding_id);
  bool is_recording() const;
  bool is_paused() const;
  // What to do when the microphone goes away (or its stream fails) during a recording: called
  // with the recording's binding, on the microphone worker's thread, and must return at once.
  // The recording itself stays as it was until it is stopped.
  void on_microphone_lost(std::function<void(const std::string& binding_id)> handler);
  void emit_paused_state() const;
  std::uint64_t cancel_epoch() const { return cancel_epoch_->load(); }
  // The counter itself, for work that checks later whether a cancel has closed its recording.
  std::shared_ptr<std::atomic<std::uint64_t>> cancel_epoch_cell() const { return cancel_epoch_; }
  std::optional<KeptRecording> take_kept_recording();

  // ---- rolling capture
  bool arm_rolling(transcription::RollingHandle handle, bool fixed_windows);
  void disarm_rolling();

  // ---- mute
  void apply_mute();
  void remove_mute();

 private:
  AudioRecordingManager(app::AppHandle& app, platform::Platform& platform,
                        std::shared_ptr<transcription::LiveStreamFeed> feed, Timings timings);
  settings::AppSettings read_settings() const;
  void close_after_recording();
  void on_samples(std::span<const float> samples);
  void microphone_lost();
  void set_output_muted(bool muted) const;
  void stop_microphone_stream_locked();
  // The lazy close: closes the stream unless a start (or a device change) came after the close
  // numbered `generation` was planned, or a recording runs.
  void close_if_idle_since(std::uint64_t generation, std::chrono::milliseconds delay);

  app::AppHandle& app_;
  platform::Platform& platform_;
  const Timings timings_;
  std::shared_ptr<transcription::LiveStreamFeed> feed_;

  mutable std::mutex state_mutex_;
  RecordingState state_ = RecordingIdle{};
  mutable std::mutex stream_open_mutex_;
  bool stream_open_ = false;
  std::mutex muted_mutex_;
  bool output_muted_ = false;
  std::mutex recorder_mutex_;
  std::unique_ptr<AudioRecorder> recorder_;
  std::mutex capturing_mutex_;
  bool capturing_ = false;
  std::mutex session_mutex_;
  std::optional<SessionId> session_;
  std::mutex kept_mutex_;
  std::optional<KeptRecording> kept_;
  std::mutex lost_mutex_;
  // Set by on_microphone_lost: `DesktopSurfaces::connect` in src/shell/program/desktop_surfaces.cpp.
  std::function<void(const std::string&)> on_lost_;
  std::mutex device_cache_mutex_;
  std::optional<CachedDevice> device_cache_;
  std::mutex rolling_mutex_;
  std::optional<RollingCapture> rolling_;

  std::shared_ptr<std::atomic<std::uint64_t>> close_generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> cancel_epoch_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> speech_samples_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> detection_engaged_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> rolling_armed_{false};
};

}  // namespace vireth::audio

// The AudioRecorder owns one microphone: open starts a worker thread that opens the platform's
// input stream on the chosen device with the configuration rule below and runs the capture
// consumer loop until close. Recordings are started, paused, resumed and stopped by commands to
// the worker; audio never passes through the caller's thread.
//
// Configuration rule: the device's default rate R; of its supported ranges that contain R the
// first, replaced by a later one only when its sample format scores higher (F32 4, I16 3, I32 2,
// others 1); the default configuration when none contains R or the ranges cannot be listed. The
// choice is cached by device name until an open fails.
//
// Thread rules: one caller at a time (the recording manager holds its lock around every call).
// The config cache is shared with the worker under its own lock; the detector under its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/audio_toolkit/capture_loop.h"
#include "platform/audio.h"

namespace vireth::audio {

struct InputDevice {
  std::uint32_t id = 0;
  bool is_default = false;
  bool operator==(const InputDevice&) const = default;
};

struct CachedInputConfig {
  std::string device_name;
  platform::StreamConfig config;
};

struct RecorderError {
  enum class Kind : std::uint8_t { NotFound, PermissionDenied, Other };
  Kind kind = Kind::Other;
  std::string message;
};

inline constexpr std::string_view kNoInputDevice = "No input device found";
inline constexpr std::string_view kSendFailed = "sending on a closed channel";
inline constexpr std::string_view kReceiveFailed = "receiving on a closed channel";
// How long open waits for the worker's report and stop for its reply.
inline constexpr std::chrono::seconds kWorkerReplyTimeout{10};

class AudioRecorder {
 public:
  // `audio` must outlive the recorder and a worker left behind by a timed-out open. No recovery
  // folder: no recovery files. `reply_timeout` bounds open's wait for the worker's report and
  // stop's wait for its reply.
  AudioRecorder(platform::Audio& audio, std::optional<std::filesystem::path> recovery_dir,
                std::chrono::milliseconds reply_timeout = kWorkerReplyTimeout);
  ~AudioRecorder();
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  // Replaces the detector; the hangovers for gating modes 1 and 2 become 15 and 55 frames.
  AudioRecorder& with_detector(std::unique_ptr<vad::SpeechDetector> detector);
  void set_spectrum_callback(SpectrumCallback callback) { on_spectrum_ = std::move(callback); }
  void set_sample_callback(SampleCallback callback) { on_samples_ = std::move(callback); }
  void set_stream_failure_callback(StreamFailureCallback callback) { on_stream_failure_ = std::move(callback); }

  // Starts the worker on the device (the system default when none) and waits for its report.
  // Succeeds at once when a worker runs; a worker that has ended (its stream failed) is cleared
  // away first, so the open starts afresh. A worker that has not reported by the time-out is told
  // to shut down and left to end by itself: the open returns at its deadline.
  std::expected<void, RecorderError> open(std::optional<InputDevice> device);
  // Fail with "sending on a closed channel" when no worker runs.
  std::expected<void, std::string> start(std::shared_ptr<std::atomic<std::uint64_t>> speech_samples,
                                         std::shared_ptr<std::atomic<bool>> gating_engaged, SessionId session,
                                         std::uint8_t gating_mode);
  std::expected<void, std::string> pause();
  std::expected<void, std::string> resume();
  // The recording's samples. Fails at once without a worker; fails with "receiving on a closed
  // channel" when the worker ends without replying.
  std::expected<std::vector<float>, std::string> stop();
  // Sends Shutdown, waits for the worker and forgets the device.
  void close();

  // A worker runs and its stream has not failed.
  bool is_open() const;
  std::optional<InputDevice> device() const { return device_; }

 private:
  std::expected<void, std::string> send(Cmd command);

  platform::Audio& audio_;
  std::optional<std::filesystem::path> recovery_dir_;
  std::chrono::milliseconds reply_timeout_;
  std::shared_ptr<CaptureInbox> inbox_;  // the command sender; present while a worker runs
  std::optional<InputDevice> device_;
  struct ConfigCache {
    std::mutex mutex;
    std::optional<CachedInputConfig> entry;
  };
  std::shared_ptr<ConfigCache> config_cache_ = std::make_shared<ConfigCache>();
  std::jthread worker_;
  std::shared_ptr<std::atomic<bool>> worker_done_;
  std::shared_ptr<SharedDetector> detector_;
  std::size_t hangover_short_ = 15;
  std::size_t hangover_long_ = 55;
  SpectrumCallback on_spectrum_;
  SampleCallback on_samples_;
  StreamFailureCallback on_stream_failure_;
};

}  // namespace vireth::audio

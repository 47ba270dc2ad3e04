// The body of the microphone worker once the input stream plays: it takes the audio thread's
// blocks and the recorder's commands from the inbox, feeds the spectrum, resamples to 16 kHz
// frames and passes every kept frame through the input level stage into the recording buffer,
// the sample callback and the recovery WAV file. It answers Stop with the recording's samples.
//
// Runs on the worker thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "audio/audio_toolkit/capture_inbox.h"
#include "audio/audio_toolkit/resampler.h"
#include "vad/speech_detector.h"

namespace vireth::audio {

// The detector the recorder holds; locked by whoever uses it, for one frame at a time.
struct SharedDetector {
  std::mutex mutex;
  std::unique_ptr<vad::SpeechDetector> detector;
};

using SpectrumCallback = std::function<void(std::vector<float> spectrum)>;
using SampleCallback = std::function<void(std::span<const float> samples)>;
// The stream failed or its device went away (called once per failure, on the worker thread).
using StreamFailureCallback = std::function<void()>;

// How long Stop waits for the stream's end after setting the stop flag.
inline constexpr std::chrono::milliseconds kDrainTimeout{2000};
// A recovery file is flushed every this many emitted blocks.
inline constexpr std::uint32_t kRecoveryFlushBlocks = 33;

struct CaptureSetup {
  std::uint32_t device_rate = 0;  // at least 1
  std::shared_ptr<CaptureInbox> inbox;
  std::shared_ptr<SharedDetector> detector;  // may be null
  std::size_t hangover_short = 15;           // gating mode 1
  std::size_t hangover_long = 55;            // gating mode 2
  SpectrumCallback on_spectrum;
  SampleCallback on_samples;
  StreamFailureCallback on_stream_failure;
  std::optional<std::filesystem::path> recovery_dir;
  std::shared_ptr<EndOfStreamRequest> stop_flag;
  std::chrono::steady_clock::time_point stream_start;
  std::chrono::milliseconds drain_timeout = kDrainTimeout;
};

// The recovery file of a session: "session_<uuid>.wav" in the folder.
std::filesystem::path recovery_file_path(const std::filesystem::path& dir, const SessionId& session);

// Returns on Shutdown, on a stop request, and when the stream has failed and no recording is
// left to answer for. Closes the inbox on the way out.
void consume_input_samples(CaptureSetup setup, FrameResampler resampler, std::stop_token stop);

}  // namespace vireth::audio

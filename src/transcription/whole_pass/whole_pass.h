// The decode of one complete recording with the speech engine: cut into W12 windows, into
// pieces at quiet points, or decoded in one run, with progress reports to the thread's hook.
// Also the run that waits while a live transcription holds the model (second sessions).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "transcription/name_check/decoded.h"

namespace vireth::whole_pass {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::whole_pass";
inline constexpr std::string_view kRunFailedPrefix = "transcribe transcription failed: ";

enum class RunTask : std::uint8_t { Transcribe = 0, Translate = 1 };

struct RunParameters {
  std::optional<std::string> language;
  std::optional<std::string> target_language;
  RunTask task = RunTask::Transcribe;
  std::optional<std::string> initial_prompt;  // carried by the whisper run extension
};

struct RunError {
  std::string text;
  bool model_busy = false;  // a live stream holds the model
};

// One engine run over the samples with the parameters. Must not throw.
using EngineRun = std::function<std::expected<stitcher::Decoded, RunError>(std::span<const float>, const RunParameters&)>;

struct WholePassInput {
  EngineRun run;
  bool translate_to_english = false;
  std::vector<std::string> custom_words;
  bool model_is_whisper = false;
  std::string language;
  std::vector<std::string> model_languages;
  bool model_translates = false;
  std::span<const float> samples;
  // The session cut plan of the dictation.
  bool w12_windows = false;
  bool rolling_pieces = false;
  std::uint64_t end_decode_span = 0;
  bool dropout_repair = false;
  // The second-session path: every run waits while a live transcription holds the model.
  bool wait_for_live_stream = false;
};

RunParameters pass_run_parameters(const WholePassInput& input);

// Adjacent (start, end) sample ranges covering the recording, cut at the segmenter's points.
std::vector<std::pair<std::uint64_t, std::uint64_t>> cut_into_pieces(std::span<const float> samples);

std::expected<std::string, std::string> whole_recording_pass(const WholePassInput& input);

// Four times the audio's duration, at least 60 s.
std::chrono::milliseconds decode_timeout(double audio_seconds);

// One run, retried after growing pauses (50 ms doubling to 500 ms) while a live stream holds
// the model, until `timeout` has passed.
std::expected<stitcher::Decoded, std::string> run_waiting_for_live_stream(const EngineRun& run, const RunParameters& params,
                                                                          std::span<const float> samples,
                                                                          std::chrono::milliseconds timeout);

}  // namespace vireth::whole_pass

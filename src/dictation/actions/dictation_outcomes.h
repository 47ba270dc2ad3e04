// What the dictation task does when something goes wrong or a dictation ends: the background WAV
// save and its awaited result, the failure report with its one switch to CPU decoding, the
// removal of a recording that must not stay, the overlay finish, the per-dictation timing line
// and the measured transcription speed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dictation/actions/dictation_app.h"
#include "dictation/actions/dictation_job.h"
#include "dictation/actions/speed_records.h"
#include "audio/audio_toolkit/session_id.h"
#include "core/runtime/task.h"

namespace vireth::actions {

// Set once: this run of the application decodes on the CPU from now on.
extern std::atomic<bool> CPU_FALLBACK;

// Quiet: no 480-sample frame (the last may be shorter) reaches -55 dBFS root-mean-square.
bool recording_is_quiet(std::span<const float> samples);

struct WavSaveOutcome {
  bool quiet = false;
  std::size_t samples = 0;
};

// The background save's handle and its cached result.
class WavSaveSlot {
 public:
  WavSaveSlot() = default;
  WavSaveSlot(runtime::Task<std::expected<WavSaveOutcome, std::string>> save, std::filesystem::path path)
      : save_(std::move(save)), path_(std::move(path)) {}
  // (saved, quiet), computed once: the save's error, a panic or a failed read-back count as not
  // saved.
  std::pair<bool, bool> await();
  // Why the awaited save did not keep the recording; empty when it did.
  const std::string& failure() const { return failure_; }

 private:
  runtime::Task<std::expected<WavSaveOutcome, std::string>> save_;
  std::filesystem::path path_;
  std::optional<std::pair<bool, bool>> result_;
  std::string failure_;
};

// Writes the recording, forces it to disk, leaves "session_{}.saved" beside the recovery WAV and
// re-checks the C decision; the job's save result is set in every case.
std::expected<WavSaveOutcome, std::string> save_recording(DictationApp& app, std::span<const float> samples,
                                                          std::filesystem::path path,
                                                          std::optional<audio::SessionId> session,
                                                          DictationJobPtr job);

// Switches to the CPU once when the loaded back end is a GPU one and the error says so.
void report_transcription_failure(DictationApp& app, std::string_view error, const std::optional<std::string>& backend);

// A spoken command keeps nothing: its WAV (when saved) and its recovery WAV are removed.
void discard_command_recording(const history::HistoryManager& history, const std::optional<std::filesystem::path>& wav,
                               const std::optional<audio::SessionId>& session);

// Clears the overlay ownership; shows the pending learned-words toast or hides the overlay.
void finish_overlay(DictationApp& app);

// The instants of one dictation for its timing line.
struct DictationTimings {
  std::string path = "one run";
  std::uint64_t windows = 0;
  std::uint64_t stop_decodes = 0;
  std::optional<std::string> window_counters;  // "at stop: windows …" for windowed sessions
  std::chrono::nanoseconds stop_wait{};
  std::chrono::nanoseconds window_decode{};
  std::chrono::nanoseconds key_handler{};
  std::chrono::nanoseconds stop_recording{};
  std::chrono::nanoseconds recorder{};
  std::chrono::nanoseconds mic_close{};
  std::chrono::nanoseconds split_check{};
  std::chrono::nanoseconds decode{};
  std::chrono::nanoseconds text_finishing{};
  std::chrono::nanoseconds main_thread_hop{};
};
// The line as logged; `pasted` false adds " (no paste)".
std::string dictation_timing_line(const DictationTimings& t, bool pasted);
// A duration for the timing lines of the log: milliseconds with three decimals and "ms".
std::string ms_text(std::chrono::steady_clock::duration d);
void log_dictation_timings(const DictationTimings& t, bool pasted);

// Folds each speed record into the measured speeds of the settings.
void record_measured_speed(DictationApp& app, const std::vector<SpeedRecord>& speeds);

}  // namespace vireth::actions

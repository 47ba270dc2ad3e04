// The speed self-test: how fast the selected speech model decodes on this machine. Two records
// come of it: the model's measured speed (one timed decode of the clip, folded into the measured
// speeds) and its decode-cost table (every back end and thread count timed on an 8 s and a 19.6 s
// clip, with the configuration decoding uses under Auto). Both reach the application only
// through a host, which the running application and the `--speed-table` mode each provide.
//
// Thread rules: the measurements block their thread (the pre-warm's or the command-line mode's,
// never the main thread); a starting dictation or the quit cancels them from any thread through
// the self-test registry.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/engine_abort/engine_abort.h"
#include "core/decode_config/cost_records.h"
#include "core/json_wire/wire.h"
#include "core/settings/records.h"
#include "startup/self_test/session.h"

namespace vireth::self_test {

inline constexpr std::size_t kShortClipSamples = 128'000;  // 8.0 s
inline constexpr std::size_t kLongClipSamples = 313'600;   // 19.6 s

// One speed measurement of the selected model on its loaded back end.
struct SpeedOutcome {
  enum class Kind { Skipped, Measured, Failed };
  Kind kind = Kind::Skipped;
  std::string text;  // the reason of a skip, the error of a failure
  double rtf = 0;    // audio seconds / compute seconds of a measurement

  static SpeedOutcome skipped(std::string reason) { return {Kind::Skipped, std::move(reason), 0}; }
  static SpeedOutcome measured(double rtf) { return {Kind::Measured, {}, rtf}; }
  static SpeedOutcome failed(std::string error) { return {Kind::Failed, std::move(error), 0}; }
};
// `Measured { rtf: 12.5 }`, `Skipped("no model selected")`, `Failed("…")`.
std::string debug_form(const SpeedOutcome& outcome);

// What the measurements ask of the application.
class SpeedTestHost {
 public:
  virtual ~SpeedTestHost() = default;
  // A recording runs or a dictation is being processed.
  virtual bool recording_live() const = 0;
  // Empty when none.
  virtual std::string selected_model_id() const = 0;
  // The back end of the loaded model; none when no model is loaded.
  virtual std::optional<std::string> loaded_backend() const = 0;
  virtual std::vector<settings::MeasuredTranscriptionSpeed> measured_speeds() const = 0;
  // One timed decode of `samples` on the loaded model.
  virtual std::expected<SelfTestRun, std::string> transcribe_clip(std::span<const float> samples, std::int32_t threads,
                                                                  const engine_abort::AbortFlag& cancel) = 0;
  virtual void store_measured_speeds(std::vector<settings::MeasuredTranscriptionSpeed> speeds) = 0;
  // Every thread count timed on a separate instance of the selected model on one back end.
  virtual std::expected<std::vector<decode_config::DecodeCost>, std::string> time_backend(
      bool cpu, std::span<const std::int32_t> threads, std::span<const float> short_clip,
      std::span<const float> long_clip, const engine_abort::AbortFlag& cancel) = 0;
  virtual void store_decode_cost_table(const decode_config::DecodeCostTable& table) = 0;
  // The app version and hardware the measurements are taken on.
  virtual std::string fingerprint() const = 0;
  // Whether the capture-path decision applies to the selected model on this machine.
  virtual bool c_decision_applies() const = 0;
  virtual std::vector<decode_config::DictationCuts> recent_dictations() const = 0;
  // The factor that brings the table's times to the pace of recent sessions; 1.0 when unknown.
  virtual double session_speed_factor(std::span<const decode_config::DecodeCost> configs, std::size_t chosen) const = 0;
};

// Installs the registered self-test's engine-abort flag as the calling thread's abort flag for
// as long as it lives, so that a cancel also stops the decode inside the engine; nothing when
// `wanted` is false or no self-test is registered.
class RegisteredThreadAbort {
 public:
  explicit RegisteredThreadAbort(bool wanted);
  ~RegisteredThreadAbort();
  RegisteredThreadAbort(const RegisteredThreadAbort&) = delete;
  RegisteredThreadAbort& operator=(const RegisteredThreadAbort&) = delete;

 private:
  engine_abort::AbortFlag previous_;
  bool installed_ = false;
};

// Whether a decode of the clip on this back end wants the engine-abort flag: on the CPU, without a
// positive offline figure of the last record of model and back end, or when 19.6 s of audio would
// take over a second.
bool needs_engine_abort(std::span<const settings::MeasuredTranscriptionSpeed> speeds, std::string_view model_id,
                        std::string_view backend);

// The processors online, at most 8; 1 when the system cannot tell.
std::uint32_t default_thread_count(std::uint32_t online_processors);

// The thread counts to time: the physical count, the logical count and today's default, each
// when within 1..=cap, in this order without repeats; max(cap, 1) alone when none qualifies.
std::vector<std::int32_t> thread_candidates(std::optional<std::uint32_t> physical, std::uint32_t logical,
                                            std::uint32_t default_count, std::int32_t cap);

// The first 8 s of the recording (all of it when shorter).
std::vector<float> short_clip(std::span<const float> recording);
// 19.6 s of the recording repeated from its start; empty for an empty recording.
std::vector<float> long_clip(std::span<const float> recording);

// One decode on `session` timed by the wall clock: "cancelled" when the flag is set before or
// after it, the error's text when it fails. With a self-test registered, its engine-abort flag is
// the thread's abort flag during the decode.
std::expected<double, std::string> timed_run(transcribe::binding::Session& session, std::span<const float> clip,
                                             const transcribe::binding::RunOptions& options,
                                             const engine_abort::AbortFlag& cancel);

// The rows of one back end for the model file at `path` (see SpeedTestHost::time_backend).
std::expected<std::vector<decode_config::DecodeCost>, std::string> time_backend(
    const std::string& path, bool cpu, std::span<const std::int32_t> threads, std::span<const float> short_clip,
    std::span<const float> long_clip, const engine_abort::AbortFlag& cancel);

// Times every configuration, chooses one, runs the capture-path decision and stores the table
// through the host; none when the model id is empty, nothing usable was timed or the run was
// interrupted.
std::optional<decode_config::DecodeCostTable> run_speed_selftest(SpeedTestHost& host, std::span<const float> recording,
                                                                  std::int64_t measured_at,
                                                                  std::span<const std::int32_t> threads,
                                                                  std::int32_t todays_threads);

// One timed decode of the whole recording on the loaded model with min(cap, 2) threads; a
// measurement is folded into the measured speeds through the host.
SpeedOutcome measure_speed_once(SpeedTestHost& host, std::span<const float> recording, std::int64_t now,
                                std::int32_t thread_cap);

// The table as JSON with its keys in order; times that are not finite are null.
wire::OrderedJson write_speed_table(const decode_config::DecodeCostTable& table);

}  // namespace vireth::self_test

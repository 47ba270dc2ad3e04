// The live rolling paths driven from a WAV file: the recording fed in 30 ms chunks through the
// capture's cuts into the rolling worker (as fast as it takes them, or in real time for the
// replay), finished at the stop as the stop plans say; and the replay mode, which paces every
// decode to a cost line and reports the wait after the stop as one JSON line.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "shell/program/app.h"

namespace vireth::shell {

enum class RollingKind { Pieces, Windows };

// The C-windows stop (windows mode): only the first `windows` W12 windows count as finished at
// the stop, and the rest is decoded as one piece with 2 s before it; only the first `repairs` of
// them may have had their dropout re-decode; with `hook` the session's stop flag is the engine's
// abort hook on the decoding thread while a window decodes (nothing raises it here).
struct CWindowsStopPlan {
  std::uint64_t windows = UINT64_MAX;
  std::uint64_t repairs = UINT64_MAX;
  bool hook = false;
};

// The pieces-merge stop (pieces mode): pushes from index `from_piece` on (the tail included) are
// held back and decoded as one piece at the finish; `hook` as above, while a piece decodes.
struct PiecesMergePlan {
  std::uint64_t from_piece = UINT64_MAX;
  bool hook = false;
};

struct StopPlans {
  std::optional<CWindowsStopPlan> c_windows;     // windows mode only
  std::optional<PiecesMergePlan> pieces_merge;  // pieces mode only
};

struct RollingOutcome {
  std::expected<std::string, std::string> text;
  std::uint64_t wait_ms = 0;    // from the stop to the text
  std::uint64_t decodes = 0;    // decodes the session made
  std::string summary;          // the capture's and the session's one-line account
};

// Feeds `samples` through the live path of `kind` on the loaded model; `real_time` sleeps so
// chunk i is handed over no earlier than (i + 1) × 30 ms after the start. A rolling result that
// fails or is empty falls back to one pass over the whole recording.
std::expected<RollingOutcome, std::string> rolling_pass(App& app, const transcription::TranscriptionManager& manager,
                                                        const std::string& model_id, std::span<const float> samples,
                                                        RollingKind kind, bool real_time, const StopPlans& plans = {});

// The stop plans of the headless run's --pieces (with --pieces-merge) and --c-windows options.
StopPlans stop_plans_from(const cli::CliArgs& args);

// "SHORT,LONG" or "SECS,X": the first two comma-separated fields as numbers, trimmed.
std::optional<std::pair<double, double>> parse_number_pair(std::string_view text);

// The replay mode; returns its exit code (0, 1 or 2).
int run_replay(App& app, const transcription::TranscriptionManager& manager, const std::string& model_id,
               std::span<const float> samples, const std::string& kind);

}  // namespace vireth::shell

// The C decision: from this machine's recent dictations and the self-test's cost lines, whether
// a Parakeet Unified EN rolling session takes the pieces path or the C path (W12 windows while
// recording, a dropout re-decode after every window, the rest as one piece at stop), and the
// factor that brings the cost lines to the pace of recent sessions.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dictation/actions/capture_path.h"
#include "core/app/app_handle.h"
#include "core/decode_config/cost_records.h"
#include "core/settings/app_settings.h"

namespace vireth::actions {

enum class CVerdict { Pieces, C, Undecided };

struct CDecision {
  double pieces_median = 0;
  double pieces_p90 = 0;
  double c_median = 0;
  double c_p90 = 0;
  std::size_t c_index = static_cast<std::size_t>(-1);  // into configs
  std::size_t dictations = 0;
  CVerdict verdict = CVerdict::Undecided;
};

// Wait (s) between the key release and the final text of one dictation on one cost line.
double pieces_wait(const decode_config::DecodeCost& config, const decode_config::DictationCuts& dictation);
double c_wait(const decode_config::DecodeCost& config, const decode_config::DictationCuts& dictation);

CDecision c_decision_from_cuts(std::span<const decode_config::DictationCuts> dictations,
                               std::span<const decode_config::DecodeCost> configs,
                               const std::optional<std::string>& backend);

// "C over 5 dictations: best pieces wait median …"
std::string describe_c_decision(const CDecision& decision, std::span<const decode_config::DecodeCost> configs);

// Whether a dictation with the selected model would start as a rolling session that may take C.
bool c_path_eligible(const settings::AppSettings& settings, const EngineView& engine);

// (L ÷ cost(L)) ÷ the last session's offline figure, clamped to [0.5, 2]; 1.0 without figures.
double cost_line_scale(const settings::AppSettings& settings, const std::optional<std::string>& backend, bool c_path,
                       double short_s, double long_s);

std::vector<decode_config::DecodeCost> scale_cost_lines(std::span<const decode_config::DecodeCost> configs,
                                                        double factor);

struct ScaledDecodeCost {
  decode_config::DecodeCost cost;  // short_s and long_s multiplied by the factor
  double factor = 1.0;
  bool operator==(const ScaledDecodeCost&) const = default;
};
// The cached table's entry of this back end, scaled; none without table, back end or entry.
std::optional<ScaledDecodeCost> scaled_decode_costs(const settings::AppSettings& settings,
                                                    const std::optional<std::string>& backend);

// Where the pieces path cuts a recording: the start times (s, rounded to 0.01) of every segment
// but the first, as the capture's segmenter finds them in 480-sample buffers.
std::vector<double> pieces_cut_times(std::span<const float> samples);

// After a saved recording of 15 s or more: records its cuts, re-decides C or pieces for the
// selected model's table, writes the settings and publishes the plan at rest, all under
// SPEED_TABLE_LOCK. `samples` are mono 16 kHz.
void recheck_c_decision(app::AppHandle& app, std::span<const float> samples, const EngineView& engine);

}  // namespace vireth::actions

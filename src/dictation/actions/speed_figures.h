// This machine's measured speeds of a model: the speed record that applies, its stable offline
// figure, and the live-stream test that both the capture path and the plan at rest use.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/settings/records.h"

namespace vireth::actions {

// Median of the positive finite samples (mean of the two middle ones for an even count).
std::optional<double> stable_offline_rtf(std::span<const double> samples);

// Backend known: the first record of this model and back end; unknown: the last of this model.
const settings::MeasuredTranscriptionSpeed* find_speed_record(
    std::span<const settings::MeasuredTranscriptionSpeed> speeds, std::string_view model_id,
    const std::optional<std::string>& backend);

struct SpeedFigures {
  std::optional<double> stream;   // the record's stream_rtf
  std::optional<double> offline;  // the stable figure of its samples, else its offline_rtf
};
SpeedFigures speed_figures_for(std::span<const settings::MeasuredTranscriptionSpeed> speeds,
                               std::string_view model_id, const std::optional<std::string>& backend);

// A streaming model fast enough for the live stream: stream ≥ 1.5, or without a stream figure
// offline ÷ 7 ≥ 1.5. NaN fails.
bool takes_live_stream(bool model_streams, const SpeedFigures& figures);

// "3.45x", or "none".
std::string speed_text(const std::optional<double>& figure);

}  // namespace vireth::actions

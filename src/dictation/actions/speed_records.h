// The speed records behind the plans: the measured speeds list updated by one dictation's
// figure, and the live stream's own figure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/records.h"

namespace vireth::actions {

enum class SpeedKind { Stream = 0, Offline = 1 };
// "Stream", "Offline".
std::string_view speed_kind_name(SpeedKind kind);

// One dictation's speed figure.
struct SpeedRecord {
  std::string model_id;
  std::optional<std::string> backend;
  double audio_s = 0;
  double compute_s = 0;
  SpeedKind kind = SpeedKind::Offline;
  bool operator==(const SpeedRecord&) const = default;
};

// The updated list (at most 8 records, the updated one last), or none when the measurement is
// not taken (empty names, under 3 s of audio, no compute time, a figure that is not finite).
std::optional<std::vector<settings::MeasuredTranscriptionSpeed>> update_measured_speeds(
    std::vector<settings::MeasuredTranscriptionSpeed> speeds, std::string_view model_id, std::string_view backend,
    bool offline, std::uint64_t measured_at, double audio_s, double compute_s, bool count_sample);

// The live stream worker's counters as the transcription manager reads them.
struct StreamCounters {
  std::uint64_t samples = 0;      // samples transcribed
  std::uint64_t compute_ns = 0;   // nanoseconds of model compute
  std::optional<std::string> model_id;  // the model of its shared state; none without one
};
// The stream's figure without back end (the caller adds it and the kind); none before it has
// transcribed anything.
std::optional<SpeedRecord> stream_speed_sample(const StreamCounters& counters);

}  // namespace vireth::actions

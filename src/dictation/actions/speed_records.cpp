// Measured speeds list updates and the stream's figure.
#include "dictation/actions/speed_records.h"

#include <algorithm>
#include <cmath>

namespace vireth::actions {
namespace {

constexpr std::size_t kMaxRecords = 8;
constexpr std::size_t kMaxSamples = 5;
constexpr double kMinAudioSeconds = 3.0;

}  // namespace

std::string_view speed_kind_name(SpeedKind kind) { return kind == SpeedKind::Stream ? "Stream" : "Offline"; }

std::optional<std::vector<settings::MeasuredTranscriptionSpeed>> update_measured_speeds(
    std::vector<settings::MeasuredTranscriptionSpeed> speeds, std::string_view model_id, std::string_view backend,
    bool offline, std::uint64_t measured_at, double audio_s, double compute_s, bool count_sample) {
  if (model_id.empty() || backend.empty() || !(audio_s >= kMinAudioSeconds) || !(compute_s > 0)) return std::nullopt;
  const double rtf = audio_s / compute_s;
  if (!std::isfinite(rtf)) return std::nullopt;
  settings::MeasuredTranscriptionSpeed record;
  const auto it = std::find_if(speeds.begin(), speeds.end(),
                               [&](const auto& r) { return r.model_id == model_id && r.backend == backend; });
  if (it != speeds.end()) {
    record = std::move(*it);
    speeds.erase(it);
  } else {
    record.model_id = std::string(model_id);
    record.backend = std::string(backend);
  }
  if (offline) {
    record.offline_rtf = rtf;
    if (count_sample) {
      record.offline_samples.push_back(rtf);
      if (record.offline_samples.size() > kMaxSamples) {
        record.offline_samples.erase(record.offline_samples.begin(),
                                     record.offline_samples.end() - static_cast<std::ptrdiff_t>(kMaxSamples));
      }
    }
  } else {
    record.stream_rtf = rtf;
  }
  record.measured_at = static_cast<std::int64_t>(measured_at);
  speeds.push_back(std::move(record));
  if (speeds.size() > kMaxRecords) {
    speeds.erase(speeds.begin(), speeds.end() - static_cast<std::ptrdiff_t>(kMaxRecords));
  }
  return speeds;
}

std::optional<SpeedRecord> stream_speed_sample(const StreamCounters& counters) {
  if (counters.samples == 0 || counters.compute_ns == 0) return std::nullopt;
  return SpeedRecord{counters.model_id.value_or(""), std::nullopt, static_cast<double>(counters.samples) / 16000.0,
                     static_cast<double>(counters.compute_ns) / 1e9, SpeedKind::Stream};
}

}  // namespace vireth::actions

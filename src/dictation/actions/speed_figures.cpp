// Speed records, their stable figure and the live-stream test.
#include "dictation/actions/speed_figures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace vireth::actions {
namespace {

constexpr double kLiveStreamMin = 1.5;
constexpr double kOfflineToStream = 7.0;

}  // namespace

std::optional<double> stable_offline_rtf(std::span<const double> samples) {
  std::vector<double> kept;
  for (double v : samples) {
    if (std::isfinite(v) && v > 0) kept.push_back(v);
  }
  if (kept.empty()) return std::nullopt;
  std::stable_sort(kept.begin(), kept.end());
  const std::size_t n = kept.size();
  return n % 2 ? kept[n / 2] : (kept[n / 2 - 1] + kept[n / 2]) / 2;
}

const settings::MeasuredTranscriptionSpeed* find_speed_record(
    std::span<const settings::MeasuredTranscriptionSpeed> speeds, std::string_view model_id,
    const std::optional<std::string>& backend) {
  if (backend) {
    for (const auto& r : speeds) {
      if (r.model_id == model_id && r.backend == *backend) return &r;
    }
    return nullptr;
  }
  for (auto it = speeds.rbegin(); it != speeds.rend(); ++it) {
    if (it->model_id == model_id) return &*it;
  }
  return nullptr;
}

SpeedFigures speed_figures_for(std::span<const settings::MeasuredTranscriptionSpeed> speeds,
                               std::string_view model_id, const std::optional<std::string>& backend) {
  const auto* record = find_speed_record(speeds, model_id, backend);
  if (!record) return {};
  auto stable = stable_offline_rtf(record->offline_samples);
  return {record->stream_rtf, stable ? stable : record->offline_rtf};
}

bool takes_live_stream(bool model_streams, const SpeedFigures& figures) {
  if (!model_streams) return false;
  if (figures.stream) return *figures.stream >= kLiveStreamMin;
  return figures.offline && *figures.offline / kOfflineToStream >= kLiveStreamMin;
}

std::string speed_text(const std::optional<double>& figure) {
  return figure ? fmt::format("{:.2f}x", *figure) : std::string("none");
}

}  // namespace vireth::actions

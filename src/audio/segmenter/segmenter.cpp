// Cut search of the segmenter: frame energies in double precision, a four-frame window score,
// the later of equal windows, and the quiet tests against the mean and the 10th percentile.
#include "audio/segmenter/segmenter.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace vireth {
namespace {

constexpr size_t kFrame = 480;
constexpr size_t kMinSearch = 4 * kFrame;

std::mutex g_override_mutex;
std::optional<SegmenterConfig> g_override;

double sum_of_squares(std::span<const float> samples) {
  double sum = 0.0;
  for (float s : samples) {
    const double d = s;
    sum += d * d;
  }
  return sum;
}

double frame_energy(std::span<const float> segment, size_t frame) {
  return sum_of_squares(segment.subspan(frame * kFrame, kFrame)) / static_cast<double>(kFrame);
}

}  // namespace

std::string_view cut_kind_name(CutKind kind) {
  switch (kind) {
    case CutKind::Onset: return "Onset";
    case CutKind::Quiet: return "Quiet";
    case CutKind::Forced: return "Forced";
  }
  return "Forced";
}

std::expected<void, std::string> set_segmenter_config(const SegmenterConfig& config) {
  if (config.min_samples == 0) return std::unexpected(std::string(kSegmenterMinError));
  std::lock_guard lock(g_override_mutex);
  g_override = config;
  return {};
}

void clear_segmenter_config() {
  std::lock_guard lock(g_override_mutex);
  g_override.reset();
}

std::optional<SegmenterConfig> segmenter_config_override() {
  std::lock_guard lock(g_override_mutex);
  return g_override;
}

Segmenter::Segmenter() : Segmenter(segmenter_config_override().value_or(SegmenterConfig{})) {}

Segmenter::Segmenter(const SegmenterConfig& config) : config_(config) {
  // The override path refuses 0; a directly built segmenter is held to the same floor.
  config_.min_samples = std::max<size_t>(config_.min_samples, 1);
}

std::optional<Segmenter::Window> Segmenter::quietest_window(std::span<const float> segment) const {
  const size_t length = segment.size();
  if (length < kMinSearch) return std::nullopt;
  const size_t frames = length / kFrame;
  const size_t back = length > config_.look_back_samples ? length - config_.look_back_samples : 0;
  const size_t start = std::max(back, config_.min_samples);
  const size_t first = std::max<size_t>(2, (start + kFrame - 1) / kFrame);
  if (first + 2 > frames) return std::nullopt;
  const size_t last = frames - 2;

  // Energies of frames first-2 .. last+1, the only ones any window touches.
  std::vector<double> energy(last + 2 - (first - 2));
  for (size_t f = first - 2; f <= last + 1; ++f) energy[f - (first - 2)] = frame_energy(segment, f);

  std::optional<Window> best;
  for (size_t i = first; i <= last; ++i) {
    const double* w = &energy[i - 2 - (first - 2)];
    const double score = std::max({w[0], w[1], w[2], w[3]});
    if (!std::isfinite(score)) continue;
    if (!best || score <= best->score) best = Window{i, score};
  }
  return best;
}

bool Segmenter::is_quiet(std::span<const float> segment, double score) const {
  const double mean = segment_energy_ / static_cast<double>(segment.size());
  if (score < config_.quiet_ratio * mean) return true;
  if (!config_.quiet_margin_db) return false;
  const size_t frames = segment.size() / kFrame;
  std::vector<double> energies(frames);
  for (size_t f = 0; f < frames; ++f) energies[f] = frame_energy(segment, f);
  const auto nth = energies.begin() + static_cast<std::ptrdiff_t>((frames - 1) / 10);
  std::nth_element(energies.begin(), nth, energies.end());
  return score < std::pow(10.0, *config_.quiet_margin_db / 10.0) * *nth;
}

bool Segmenter::ends_in_pause(std::span<const float> segment) const {
  const size_t length = segment.size();
  const size_t pause = config_.pause_samples.value_or(0);
  if (pause < kFrame || length < std::max(config_.pause_min_samples, pause)) return false;
  // Whole frames counted back from the end of the segment.
  const double limit = config_.quiet_ratio * segment_energy_ / static_cast<double>(length);
  for (size_t end = length; end >= length - pause + kFrame; end -= kFrame) {
    const double e = sum_of_squares(segment.subspan(end - kFrame, kFrame)) / static_cast<double>(kFrame);
    if (!(e < limit)) return false;
  }
  return true;
}

std::optional<Cut> Segmenter::find_cut(std::span<const float> segment,
                                       std::span<const float> chunk) {
  const size_t length = segment.size();
  const size_t total = length + chunk.size();

  std::optional<Cut> cut;
  size_t offset = length;  // where in the segment the cut falls
  if (length < config_.min_samples) {
    // Too early in the segment for any cut.
  } else if (chunk.size() > kFrame && length >= config_.max_samples) {
    cut = Cut{position_, CutKind::Onset};
  } else if (total > config_.hard_max_samples || length >= config_.max_samples) {
    const std::optional<Window> best = quietest_window(segment);
    if (!best) {
      if (total > config_.hard_max_samples) cut = Cut{position_, CutKind::Forced};
    } else {
      const bool quiet = is_quiet(segment, best->score);
      if (total > config_.hard_max_samples || quiet) {
        offset = best->index * kFrame;
        cut = Cut{last_cut_ + offset, quiet ? CutKind::Quiet : CutKind::Forced};
      }
    }
  }

  if (!cut && ends_in_pause(segment)) cut = Cut{position_, CutKind::Quiet};

  if (cut) {
    last_cut_ = cut->position;
    segment_energy_ = sum_of_squares(segment.subspan(offset));
  }
  segment_energy_ += sum_of_squares(chunk);
  position_ += chunk.size();
  return cut;
}

}  // namespace vireth

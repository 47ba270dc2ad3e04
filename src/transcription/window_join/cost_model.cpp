// Decode cost estimates of the windowed path.
#include "transcription/window_join/cost_model.h"

#include <algorithm>
#include <cmath>

namespace vireth::window_join {
namespace {

constexpr double kShortPoint = 8.0;
constexpr double kSlopeSpan = 11.6;
constexpr double kRedoLead = 2.0;
constexpr double kAbortLatency = 0.05;
constexpr double kBacklogTolerance = 0.01;
constexpr int kSteps = 40;

// max/min that ignore a NaN operand.
double nan_max(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }
double nan_min(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }

}  // namespace

bool cost_model_ready(const CostSnapshot& m) { return m.cost_line.has_value() || (m.rate && *m.rate > 0); }

double decode_cost(const CostSnapshot& m, double x) {
  if (m.cost_line) {
    const double slope = nan_max(0.0, (m.cost_line->long_s - m.cost_line->short_s) / kSlopeSpan);
    return nan_max(0.0, m.cost_line->short_s + slope * (x - kShortPoint));
  }
  if (m.rate && *m.rate > 0) return x / *m.rate;
  return 0;
}

double stop_wait(const CostSnapshot& m, double decode, double behind, double abort_behind) {
  double worst = std::nan("");
  for (int i = 0; i <= kSteps; ++i) {
    const double t = decode * i / kSteps;
    const double b = t + behind;
    double wait = (decode - t) + (b > kBacklogTolerance ? m.factor * decode_cost(m, kRedoLead + b) : 0.0);
    if (m.abortable)
      wait = nan_min(wait, kAbortLatency + m.factor * decode_cost(m, kRedoLead + nan_max(t + abort_behind, 0.0)));
    worst = nan_max(worst, wait);
  }
  return worst;
}

CostSnapshot snapshot_of(DecodeCostModel& model) {
  std::lock_guard lock(model.mutex);
  return {model.rate, model.cost_line, nan_max(model.speed_factor, model.last_speed_factor), model.abortable};
}

}  // namespace vireth::window_join

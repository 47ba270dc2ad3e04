// Level measurement, percentile windows and the gain ramp of the automatic gain stage.
#include "audio/audio_toolkit/input_level.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vireth::audio {
namespace {

constexpr size_t kFrame = 480;
constexpr double kGainStep = 0.18;
constexpr double kMaxGain = 20.0;
constexpr size_t kPowerWindow = 10;
constexpr size_t kFloorWindow = 333;
constexpr size_t kSpeechWindow = 1000;
constexpr size_t kMinSpeechFrames = 66;
constexpr double kTargetLevel = -45.0;
constexpr double kGatedTargetLevel = -37.0;
constexpr double kSampleRate = 16000.0;

void insert_sorted(std::vector<double>& sorted, double v) {
  sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), v), v);
}

void erase_sorted(std::vector<double>& sorted, double v) {
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), v);
  if (it != sorted.end() && *it == v) sorted.erase(it);
}

double percentile(const std::vector<double>& sorted, double q) {
  return sorted[static_cast<size_t>(std::floor(static_cast<double>(sorted.size() - 1) * q))];
}

}  // namespace

double soft_limit(double y) {
  const double a = std::fabs(y);
  if (a <= 0.5) return y;
  return std::copysign(0.5 + 0.5 * std::tanh(2.0 * (a - 0.5)), y);
}

InputLevel::InputLevel() {
  floor_sorted_.reserve(kFloorWindow + 1);
  speech_sorted_.reserve(kSpeechWindow + 1);
}

void InputLevel::process(std::span<float> block) {
  for (size_t at = 0; at + kFrame <= block.size(); at += kFrame) process_frame(block.subspan(at, kFrame));
}

void InputLevel::process_frame(std::span<float> frame) {
  const double c = current_gain_;
  double next = target_gain_ <= c ? std::max(target_gain_, c - kGainStep)
                                  : std::min(target_gain_, c + kGainStep);
  next = std::max(next, 0.0);
  max_gain_ = std::max(max_gain_, next);
  // The frame is measured before the gain touches it; the target it sets applies from the next.
  measure(frame);
  if (c != 0.0 || next != 0.0) {
    const double g0 = std::pow(10.0, c / 20.0);
    const double g1 = std::pow(10.0, next / 20.0);
    for (size_t i = 0; i < kFrame; ++i) {
      const double g = g0 + (g1 - g0) * static_cast<double>(i + 1) / kFrame;
      frame[i] = static_cast<float>(soft_limit(static_cast<double>(frame[i]) * g));
    }
  }
  current_gain_ = next;
}

void InputLevel::measure(std::span<const float> frame) {
  double p = 0.0;
  for (float x : frame) p += static_cast<double>(x) * x;
  p /= kFrame;
  if (!std::isfinite(p)) p = 0.0;
  ++frames_;

  const bool gated = p <= 0.0 || 10.0 * std::log10(p) <= -90.0;
  gated_.push_back(gated);
  gated_count_ += gated;
  if (gated_.size() > kFloorWindow) {
    gated_count_ -= gated_.front();
    gated_.pop_front();
  }
  if (!gated_target_ && frames_ * kFrame >= 16000 && gated_count_ * 10 >= gated_.size()) {
    gated_target_ = true;
    gated_target_since_ = static_cast<double>(frames_ * kFrame) / kSampleRate;
  }

  powers_.push_back(p);
  power_sum_ += p;
  if (powers_.size() > kPowerWindow) {
    power_sum_ -= powers_.front();
    powers_.pop_front();
  }
  const double mean = power_sum_ / static_cast<double>(powers_.size());
  const double level = mean > 0.0 ? std::max(10.0 * std::log10(mean), -120.0) : -120.0;

  floor_levels_.push_back(level);
  insert_sorted(floor_sorted_, level);
  if (floor_levels_.size() > kFloorWindow) {
    erase_sorted(floor_sorted_, floor_levels_.front());
    floor_levels_.pop_front();
  }
  const double floor = percentile(floor_sorted_, 0.1);

  const double threshold = std::max(floor + 15.0, -80.0);
  const bool speech = level >= threshold;
  speech_window_.emplace_back(level, speech);
  if (speech) insert_sorted(speech_sorted_, level);
  if (speech_window_.size() > kSpeechWindow) {
    if (speech_window_.front().second) erase_sorted(speech_sorted_, speech_window_.front().first);
    speech_window_.pop_front();
  }

  if (speech_sorted_.size() >= kMinSpeechFrames) {
    const double loud = percentile(speech_sorted_, 0.9);
    const double target = gated_target_ ? kGatedTargetLevel : kTargetLevel;
    target_gain_ = std::clamp(target - loud, 0.0, kMaxGain);
  } else {
    target_gain_ = 0.0;
  }
}

std::string InputLevel::summary() const {
  const double seconds = static_cast<double>(frames_ * kFrame) / kSampleRate;
  const std::string target =
      gated_target_since_ ? fmt::format("used (from {:.1f} s)", *gated_target_since_) : "not used";
  return fmt::format("Input level: max gain {:.1f} dB over {:.1f} s; -37 dBFS target {}", max_gain_,
                     seconds, target);
}

}  // namespace vireth::audio

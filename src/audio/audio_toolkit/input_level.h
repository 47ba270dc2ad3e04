// Automatic gain for quiet speech: per 480-sample frame it measures the short-term level, tracks
// the noise floor (10th percentile over ~10 s) and the loud end of speech (90th percentile over
// 30 s), and ramps a gain of 0..20 dB toward a target loudness, with a soft limiter above 0.5.
//
// One InputLevel per recording, used by the capture worker thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vireth::audio {

class InputLevel {
 public:
  InputLevel();

  // Gains whole 480-sample frames in place, one by one; a trailing part shorter than a frame is
  // left unchanged and not measured.
  void process(std::span<float> block);

  // "Input level: max gain {:.1} dB over {:.1} s; -37 dBFS target {}" for the recording so far.
  std::string summary() const;

  double current_gain_db() const { return current_gain_; }
  double target_gain_db() const { return target_gain_; }
  double max_gain_db() const { return max_gain_; }
  std::optional<double> gated_target_since() const { return gated_target_since_; }

 private:
  void process_frame(std::span<float> frame);
  void measure(std::span<const float> frame);

  double current_gain_ = 0.0;
  double target_gain_ = 0.0;
  double max_gain_ = 0.0;
  uint64_t frames_ = 0;

  std::deque<double> powers_;
  double power_sum_ = 0.0;
  std::deque<double> floor_levels_;
  std::vector<double> floor_sorted_;
  std::deque<bool> gated_;
  size_t gated_count_ = 0;
  std::deque<std::pair<double, bool>> speech_window_;
  std::vector<double> speech_sorted_;
  bool gated_target_ = false;
  std::optional<double> gated_target_since_;
};

// 0.5 + 0.5·tanh(2·(|y| − 0.5)) with the sign of y above 0.5 in magnitude; y below.
double soft_limit(double y);

}  // namespace vireth::audio

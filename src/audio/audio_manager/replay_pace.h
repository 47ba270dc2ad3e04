// The paced-replay configuration that the headless replay mode installs, and the pacing factor
// the paced wait multiplies its wait by: constant (mode 0), or changing once the recording has
// been active for the threshold (mode 1); 1.0 when no configuration is installed.
//
// Thread rules: any thread. Lock order: the configuration's lock, then the capture clock's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vireth::audio {

struct PacedReplayConfig {
  std::size_t mode = 0;
  double base_factor = 1.0;
  double threshold_s = 0.0;
  double late_factor = 1.0;
  // The timing line of the measured configuration (read by the paced wait).
  std::string label;
  double short_s = 0.0;
  double long_s = 0.0;
};

// Replaces the configuration whole; nothing removes it.
void set_paced_replay_config(std::optional<PacedReplayConfig> config);
std::optional<PacedReplayConfig> paced_replay_config();

double replay_pace_factor();

}  // namespace vireth::audio

// The process-wide paced-replay configuration and the pacing factor.
#include "audio/audio_manager/replay_pace.h"

#include <mutex>

#include "audio/audio_manager/capture_clock.h"

namespace vireth::audio {
namespace {

std::mutex g_pace_mutex;
std::optional<PacedReplayConfig> g_config;

}  // namespace

void set_paced_replay_config(std::optional<PacedReplayConfig> config) {
  std::lock_guard lock(g_pace_mutex);
  g_config = std::move(config);
}

std::optional<PacedReplayConfig> paced_replay_config() {
  std::lock_guard lock(g_pace_mutex);
  return g_config;
}

double replay_pace_factor() {
  std::lock_guard lock(g_pace_mutex);
  if (!g_config) return 1.0;
  if (g_config->mode != 1) return g_config->base_factor;
  const auto active = active_recording_secs();
  return active && *active >= g_config->threshold_s ? g_config->late_factor : g_config->base_factor;
}

}  // namespace vireth::audio

// Level events, first-sound stamp and tray level from each spectrum.
#include "audio/audio_manager/mic_level.h"

#include <chrono>
#include <numeric>

#include "core/app/overlay_state.h"

namespace vireth::audio {
namespace {

const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

std::int64_t wall_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0 : ms;
}

}  // namespace

std::uint64_t stamp_now() {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - kProcessStart);
  return static_cast<std::uint64_t>(us.count()) + 1;
}

std::uint8_t tray_bucket(float mean) {
  constexpr float kThresholds[] = {0.28f, 0.36f, 0.46f, 0.58f, 0.70f};
  std::uint8_t bucket = 0;
  while (bucket < 5 && !(mean < kThresholds[bucket])) ++bucket;
  return bucket;
}

void emit_mic_level(const app::AppHandle& app, std::vector<float> spectrum) {
  if (stream_open_stamp.load() != 0) {
    const std::uint64_t open = stream_open_stamp.exchange(0);
    if (open != 0) first_spectrum_stamp.store(std::max(stamp_now(), open + 1));
  }
  const wire::OrderedJson payload = spectrum;
  if (!spectrum.empty() && first_run_try_active.load(std::memory_order_acquire)) {
    const std::int64_t now = wall_ms();
    const std::int64_t last = std::max<std::int64_t>(last_first_run_level_ms.load(), 0);
    if (now - last >= 30) {
      last_first_run_level_ms.store(now);
      (void)app.emit_to("main", "first-run-try-level", payload);
    }
  }
  if (overlay::overlay_enabled.load()) (void)app.emit_to("recording_overlay", "mic-level", payload);
  if (!spectrum.empty()) {
    const float mean = std::accumulate(spectrum.begin(), spectrum.end(), 0.0f) / static_cast<float>(spectrum.size());
    tray_level_bucket.store(tray_bucket(mean));
    latest_level_ms.store(wall_ms());
  }
}

}  // namespace vireth::audio

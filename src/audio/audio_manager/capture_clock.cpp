// The process-wide capture clock.
#include "audio/audio_manager/capture_clock.h"

#include <mutex>

namespace vireth::audio {
namespace {

std::mutex g_mutex;
CaptureClock g_clock;

using Duration = std::chrono::steady_clock::duration;

Duration non_negative(Duration d) { return d < Duration::zero() ? Duration::zero() : d; }

}  // namespace

void start_capture_clock() {
  std::lock_guard lock(g_mutex);
  g_clock = CaptureClock{std::chrono::steady_clock::now(), std::nullopt, std::nullopt, {}};
}

void mark_recording_paused_at() {
  std::lock_guard lock(g_mutex);
  if (g_clock.start && !g_clock.paused_at) g_clock.paused_at = std::chrono::steady_clock::now();
}

void mark_recording_resumed() {
  std::lock_guard lock(g_mutex);
  if (!g_clock.paused_at) return;
  g_clock.total_paused += non_negative(std::chrono::steady_clock::now() - *g_clock.paused_at);
  g_clock.paused_at.reset();
}

void mark_recording_stopped_at() {
  std::lock_guard lock(g_mutex);
  g_clock.stopped_at = std::chrono::steady_clock::now();
}

CaptureClock capture_clock() {
  std::lock_guard lock(g_mutex);
  return g_clock;
}

std::optional<Duration> active_recording_time(const CaptureClock& clock, CaptureInstant now) {
  if (!clock.start) return std::nullopt;
  const CaptureInstant end = clock.stopped_at.value_or(now);
  Duration paused = clock.total_paused;
  if (clock.paused_at) paused += non_negative(end - *clock.paused_at);
  return non_negative(non_negative(end - *clock.start) - paused);
}

std::optional<double> active_recording_secs() {
  auto t = active_recording_time(capture_clock(), std::chrono::steady_clock::now());
  if (!t) return std::nullopt;
  return std::chrono::duration<double>(*t).count();
}

}  // namespace vireth::audio

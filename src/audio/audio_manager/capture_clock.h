// The current recording's time, process-wide: start, paused-at and stopped-at instants and the
// total paused time, on the monotonic clock. The dictation start starts it; pause and resume
// mark it; the dictation pipeline marks the stop.
//
// Thread rules: every function may be called from any thread; the clock has its own lock,
// never held together with another lock of this module except under the paced-replay lock.
#pragma once

#include <chrono>
#include <optional>

namespace vireth::audio {

using CaptureInstant = std::chrono::steady_clock::time_point;

struct CaptureClock {
  std::optional<CaptureInstant> start;
  std::optional<CaptureInstant> paused_at;
  std::optional<CaptureInstant> stopped_at;
  std::chrono::steady_clock::duration total_paused{};
};

// start = now, no pause or stop marked, total paused 0.
void start_capture_clock();
// Only when a start is set and no pause is marked.
void mark_recording_paused_at();
// Adds the time since the paused-at instant (nothing when the clock went backwards) and clears it.
void mark_recording_resumed();
void mark_recording_stopped_at();
// A copy of the clock as it stands.
CaptureClock capture_clock();

// (stopped-at or now) − start − total paused − (now − paused-at while paused), not below zero;
// nothing when no start is set.
std::optional<std::chrono::steady_clock::duration> active_recording_time(const CaptureClock& clock,
                                                                         CaptureInstant now);
std::optional<double> active_recording_secs();

}  // namespace vireth::audio

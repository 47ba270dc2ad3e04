// The level events of the microphone: every spectrum goes to the recording overlay as
// "mic-level" (while the overlay is enabled) and, at most once every 30 ms, to the main window as
// "first-run-try-level" (while the first-run page's try step is shown); it also keeps the
// process-wide stamps of the open's timing log and the tray's coarse level.
//
// Thread rules: emit_mic_level runs on the recorder's worker thread only; the values below are
// single atomic words read and written from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/app/app_handle.h"

namespace vireth::audio {

// Stamps in microseconds since a process-wide start instant, plus 1 (0 = none).
inline std::atomic<std::uint64_t> stream_open_stamp{0};    // set when an open begins
inline std::atomic<std::uint64_t> first_spectrum_stamp{0};  // the first spectrum after the open
inline std::atomic<std::uint64_t> press_stamp{0};           // set by the dictation start at a press
std::uint64_t stamp_now();

inline std::atomic<bool> first_run_try_active{false};           // set by the first-run page's command
inline std::atomic<std::int64_t> last_first_run_level_ms{0};    // wall-clock ms of the last event
inline std::atomic<std::uint8_t> tray_level_bucket{0};          // 0 … 5, for the tray pulse
inline std::atomic<std::int64_t> latest_level_ms{0};            // wall-clock ms of the latest spectrum

// 0 … 5 from the mean of the bands: below 0.28, 0.36, 0.46, 0.58, 0.70, or above.
std::uint8_t tray_bucket(float mean);

void emit_mic_level(const app::AppHandle& app, std::vector<float> spectrum);

}  // namespace vireth::audio

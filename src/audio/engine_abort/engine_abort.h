// Stopping a decode that is no longer wanted: a shared abort flag installed per thread as the
// speech engine's abort check, and the paced wait of replays, which stands in for a decode's time
// on the measured machine and ends early when the thread's flag is set.
//
// Thread rules: the flag is set from any thread; the installed flag belongs to its thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vireth::engine_abort {

using AbortFlag = std::shared_ptr<std::atomic<bool>>;

inline constexpr std::string_view kPacedReplayAborted = "aborted (paced replay)";

// Installs `flag` as the calling thread's abort check in the speech engine (null clears it) and
// keeps it alive while installed.
void set_thread_abort_flag(AbortFlag flag);
// The calling thread's installed flag, or null.
const AbortFlag& thread_abort_flag();

// The engine's poll: non-zero when the flag `user_data` points to is set.
std::int32_t abort_flag_callback(void* user_data);

// Waits until the predicted decode time of `samples` (16 kHz) has passed since `start`, in steps
// of at most 5 ms; at once when no paced-replay configuration is installed.
std::expected<void, std::string> paced_wait(std::size_t samples, std::chrono::steady_clock::time_point start);

// The wait paced_wait aims for, in seconds, for the given timing line and factor.
double paced_target_seconds(std::size_t samples, double short_s, double long_s, double factor);

}  // namespace vireth::engine_abort

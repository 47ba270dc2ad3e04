// The per-thread abort flag and the paced wait.
#include "audio/engine_abort/engine_abort.h"

#include <algorithm>
#include <thread>

#include "audio/audio_manager/replay_pace.h"
#include "transcribe.h"

namespace vireth::engine_abort {
namespace {

thread_local AbortFlag t_flag;

}  // namespace

std::int32_t abort_flag_callback(void* user_data) {
  return static_cast<std::atomic<bool>*>(user_data)->load(std::memory_order_acquire) ? 1 : 0;
}

void set_thread_abort_flag(AbortFlag flag) {
  if (flag) {
    transcribe_vireth_set_thread_abort(&abort_flag_callback, flag.get());
  } else {
    transcribe_vireth_set_thread_abort(nullptr, nullptr);
  }
  t_flag = std::move(flag);
}

const AbortFlag& thread_abort_flag() { return t_flag; }

double paced_target_seconds(std::size_t samples, double short_s, double long_s, double factor) {
  const double slope = std::max((long_s - short_s) / 11.6, 0.0);
  return std::max(static_cast<double>(samples) / 16000.0 * slope + short_s - 8.0 * slope, 0.0) * factor;
}

std::expected<void, std::string> paced_wait(std::size_t samples, std::chrono::steady_clock::time_point start) {
  const auto config = audio::paced_replay_config();
  if (!config) return {};
  const double target = paced_target_seconds(samples, config->short_s, config->long_s, audio::replay_pace_factor());
  const auto until = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(target));
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return {};
    if (t_flag && t_flag->load(std::memory_order_acquire)) return std::unexpected(std::string(kPacedReplayAborted));
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(5)));
  }
}

}  // namespace vireth::engine_abort

// The speed table (see speed_table.h).
#include "shell/program/speed_table.h"

#include <algorithm>
#include <chrono>

#include "dictation/dictation_activity/dictation_activity.h"
#include "core/decode_config/decode_config.h"
#include "shell/program/app.h"
#include "core/logging/log.h"

namespace vireth::shell {

std::vector<std::int32_t> speed_table_threads(std::uint32_t thread_limit, std::int32_t cap,
                                              std::optional<std::uint32_t> physical, std::int32_t default_threads) {
  std::int64_t limit = std::max<std::int64_t>(thread_limit, 1);
  if (cap > 0) limit = std::min<std::int64_t>(limit, cap);
  std::vector<std::int32_t> threads;
  for (const std::int64_t t : {std::int64_t{1}, std::int64_t{2}, std::int64_t{4}, std::int64_t{8},
                               static_cast<std::int64_t>(physical.value_or(0)), std::int64_t{default_threads}}) {
    if (t >= 1 && t <= limit) threads.push_back(static_cast<std::int32_t>(t));
  }
  std::sort(threads.begin(), threads.end());
  threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
  return threads;
}

std::vector<float> speed_clip(std::span<const float> samples, double seconds) {
  std::vector<float> clip;
  if (samples.empty()) return clip;
  const auto n = static_cast<std::size_t>(seconds * 16000.0);
  clip.reserve(n);
  while (clip.size() < n) {
    const auto take = std::min(n - clip.size(), samples.size());
    clip.insert(clip.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
  }
  return clip;
}

std::optional<decode_config::DecodeCostTable> run_speed_selftest(const transcription::TranscriptionManager& manager,
                                                                 const std::string& model_id,
                                                                 const std::vector<std::int32_t>& threads,
                                                                 std::int32_t default_threads,
                                                                 std::span<const float> samples,
                                                                 std::int64_t measured_at) {
  const auto short_clip = speed_clip(samples, kShortClipSeconds);
  const auto long_clip = speed_clip(samples, kLongClipSeconds);
  if (short_clip.empty() || threads.empty()) return std::nullopt;

  app_nap::hold_off_app_nap();
  struct Release {
    ~Release() { app_nap::allow_app_nap(false); }
  } release;

  const auto slot = manager.lock_engine();
  const auto* native = slot->has_value() ? std::get_if<transcription::NativeEngine>(&**slot) : nullptr;
  if (native == nullptr || !native->model) {
    VIRETH_WARN(kLogTarget, "Speed table: no speech-engine model is loaded");
    return std::nullopt;
  }
  decode_config::DecodeCostTable table;
  table.model_id = model_id;
  table.measured_at = measured_at;
  table.default_threads = default_threads;
  for (const auto t : threads) {
    transcribe::binding::SessionOptions options;
    options.n_threads = t;
    auto session = native->model->model.new_session(options);
    if (!session) {
      VIRETH_WARN(kLogTarget, "Speed table: no session with {} threads: {}", t, session.error().text());
      return std::nullopt;
    }
    decode_config::DecodeCost row;
    row.backend = native->model->backend;
    row.cpu = row.backend == "CPU";
    row.threads = t;
    for (auto [clip, seconds] : {std::pair{&short_clip, &row.short_s}, std::pair{&long_clip, &row.long_s}}) {
      std::vector<double> times;
      for (int run = 0; run < kRunsPerClip; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        if (auto ran = session->run(*clip, transcribe::binding::RunOptions{}); !ran) {
          VIRETH_WARN(kLogTarget, "Speed table: decode with {} threads failed: {}", t, ran.error().text());
          return std::nullopt;
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      }
      *seconds = decode_config::median_and_p90(times).first;
    }
    table.configs.push_back(row);
  }
  table.chosen = decode_config::pick_fastest_decode_cost(table.configs, table.default_threads).value_or(0);
  return table;
}

}  // namespace vireth::shell

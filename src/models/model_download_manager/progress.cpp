// The speed window, the stable median, the tracker and the last speech-model download speed.
#include "models/model_download_manager/progress.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace vireth::model_download {

std::string_view download_state_name(DownloadState state) {
  static constexpr std::string_view names[] = {"idle",      "resumable",  "downloading", "retrying", "verifying",
                                               "installing", "paused",    "installed",   "failed"};
  return names[static_cast<int>(state)];
}

nlohmann::ordered_json to_json(const ModelDownloadProgress& p) {
  nlohmann::ordered_json j;
  j["bytes_done"] = p.bytes_done;
  j["bytes_total"] = p.bytes_total;
  j["speed_bps"] = p.speed_bps;
  j["eta_seconds"] = p.eta_seconds ? nlohmann::ordered_json(*p.eta_seconds) : nlohmann::ordered_json(nullptr);
  j["state"] = download_state_name(p.state);
  return j;
}

std::optional<double> stable_median_speed(const SpeedSamples& samples) {
  if (samples.size() < 5) return std::nullopt;
  std::vector<double> speeds;
  for (const auto& [t, s] : samples) speeds.push_back(s);
  std::sort(speeds.begin(), speeds.end());
  if (speeds.front() <= 0 || speeds.back() / speeds.front() > 3) return std::nullopt;
  const std::size_t n = speeds.size();
  return n % 2 ? speeds[n / 2] : (speeds[n / 2 - 1] + speeds[n / 2]) / 2;
}

std::uint64_t SpeedWindow::feed(double now, std::uint64_t bytes) {
  window_.emplace_back(now, bytes);
  while (window_.size() >= 2 && now - window_[1].first >= 2.0) window_.pop_front();
  const auto& [t0, b0] = window_.front();
  const auto& [t1, b1] = window_.back();
  std::uint64_t speed = 0;
  if (t1 > t0 && b1 >= b0) speed = static_cast<std::uint64_t>(static_cast<double>(b1 - b0) / (t1 - t0));
  if (now >= first_median_at_ && (!last_median_ || now - *last_median_ >= 2.0)) {
    medians_.emplace_back(now, static_cast<double>(speed));
    while (!medians_.empty() && medians_.front().first < now - 60.0) medians_.pop_front();
    last_median_ = now;
  }
  return speed;
}

DownloadProgressTracker::DownloadProgressTracker(runtime::Clock& clock, std::uint64_t total,
                                                 std::chrono::milliseconds emit_interval, Publisher publisher)
    : bytes_total(total), clock_(clock), start_(clock.now()), emit_interval_(emit_interval), publisher_(std::move(publisher)) {}

void DownloadProgressTracker::tracker_tick(bool force) {
  const auto at = clock_.now();
  const double now = std::max(0.0, std::chrono::duration<double>(at - start_).count());
  const std::uint64_t speed = window_.feed(now, bytes_received);
  if (!force && last_emit_ && at - *last_emit_ < emit_interval_) return;
  std::optional<std::uint64_t> eta;
  if (state == DownloadState::Downloading) {
    if (bytes_done == bytes_total) {
      eta = 0;
    } else if (const auto median = stable_median_speed(window_.median_samples())) {
      eta = static_cast<std::uint64_t>(std::ceil(static_cast<double>(bytes_total - bytes_done) / *median));
    }
  }
  last_emit_ = at;
  publisher_(ModelDownloadProgress{bytes_done, bytes_total, speed, eta, state});
}

namespace {
std::mutex g_speed_mutex;
std::optional<double> g_last_speed;
}  // namespace

std::optional<double> last_speech_download_speed() {
  std::lock_guard lock(g_speed_mutex);
  return g_last_speed;
}

void set_last_speech_download_speed(std::optional<double> speed) {
  std::lock_guard lock(g_speed_mutex);
  g_last_speed = speed;
}

}  // namespace vireth::model_download

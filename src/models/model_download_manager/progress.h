// Download progress that a person can read: the state of a download, the progress record the
// pages receive, the speed over the last 2 s, the stable median speed of the last 60 s and the
// time left, published at most once per emit interval except when forced.
//
// Thread rules: a tracker belongs to the one run that drives it. The last speech-model download
// speed is process-wide and locked.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/runtime/clock.h"

namespace vireth::model_download {

enum class DownloadState { Idle, Resumable, Downloading, Retrying, Verifying, Installing, Paused, Installed, Failed };
std::string_view download_state_name(DownloadState state);

// The single progress event payload.
struct ModelDownloadProgress {
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t speed_bps = 0;              // measured over the last 2 s
  std::optional<std::uint64_t> eta_seconds;  // absent unless the 60 s rolling median is stable
  DownloadState state = DownloadState::Idle;
  bool operator==(const ModelDownloadProgress&) const = default;
};
nlohmann::ordered_json to_json(const ModelDownloadProgress& progress);

// Speeds sampled over time: (seconds, speed) pairs.
using SpeedSamples = std::deque<std::pair<double, double>>;

// At least five samples, none 0 or less, the largest at most three times the smallest: their
// median (the mean of the two middle ones for an even count). Otherwise none.
std::optional<double> stable_median_speed(const SpeedSamples& samples);

// The 2 s speed window and the 60 s median samples fed with (time, bytes) observations.
class SpeedWindow {
 public:
  // `first_median_at`: the earliest time a median sample is taken.
  explicit SpeedWindow(double first_median_at) : first_median_at_(first_median_at) {}
  // Feeds one observation; returns the speed over the window in whole bytes per second.
  std::uint64_t feed(double now, std::uint64_t bytes);
  const SpeedSamples& median_samples() const { return medians_; }

 private:
  double first_median_at_;
  std::deque<std::pair<double, std::uint64_t>> window_;
  SpeedSamples medians_;
  std::optional<double> last_median_;
};

class DownloadProgressTracker {
 public:
  using Publisher = std::function<void(const ModelDownloadProgress&)>;
  // `clock` must outlive the tracker.
  DownloadProgressTracker(runtime::Clock& clock, std::uint64_t bytes_total, std::chrono::milliseconds emit_interval,
                          Publisher publisher);

  // Maintained by the caller between ticks.
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_received = 0;
  DownloadState state = DownloadState::Idle;
  const std::uint64_t bytes_total;

  void tracker_tick(bool force);

 private:
  runtime::Clock& clock_;
  const runtime::Clock::time_point start_;
  const std::chrono::milliseconds emit_interval_;
  Publisher publisher_;
  SpeedWindow window_{0.0};
  std::optional<runtime::Clock::time_point> last_emit_;
};

// The stable speed of the last successful speech-model download of this run, in bytes per second.
std::optional<double> last_speech_download_speed();
void set_last_speech_download_speed(std::optional<double> speed);

}  // namespace vireth::model_download

// The decode pace monitor: ratios of actual to predicted decode time, the slow streak and the
// one-time throttle.
#include "audio/engine_abort/flat_wait.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/logging/log.h"

namespace vireth::engine_abort {

DecodePaceMonitor::DecodePaceMonitor(std::optional<double> measured_speed, std::optional<decode_config::DecodeCost> cost_row,
                                     std::uint32_t threads, PiecesMode pieces, SessionClock session_clock)
    : measured_speed_(measured_speed), cost_row_(std::move(cost_row)), threads_(threads), pieces_(pieces),
      session_clock_(std::move(session_clock)) {}

ThrottleOrders DecodePaceMonitor::record_decode_time(double audio_s, double decode_s) {
  std::optional<double> predicted;
  if (cost_row_) {
    const double slope = std::max((cost_row_->long_s - cost_row_->short_s) / 11.6, 0.0);
    predicted = std::max(cost_row_->short_s - 8.0 * slope + slope * audio_s, 0.0);
  } else if (measured_speed_ && *measured_speed_ > 0) {
    predicted = audio_s / *measured_speed_;
  }
  const std::optional<double> elapsed = session_clock_ ? session_clock_() : std::nullopt;

  std::lock_guard lock(mutex_);
  decode_total_ += decode_s;
  if (predicted && *predicted > 0 && decode_s > 0) {
    const double ratio = decode_s / *predicted;
    if (decodes_ == 0) {
      average_ratio_ = ratio;
      decodes_ = 1;
      slow_streak_ = 0;
    } else {
      average_ratio_ = 0.5 * ratio + 0.5 * average_ratio_;
      ++decodes_;
      last_ratio_ = ratio;
      if (ratio < 4.0 / 3.0) {
        slow_streak_ = 0;
      } else {
        ++slow_streak_;
        if (elapsed && *elapsed > 0 && slow_streak_ >= 2 && decode_total_ / *elapsed >= 0.25 && !throttled_) {
          throttled_ = true;
          orders_.reduced_threads = threads_ >= 2 ? std::optional<std::uint32_t>(threads_ - 1) : std::nullopt;
          orders_.redecodes_off = true;
          bool pieces_note = false;
          if (pieces_ != PiecesMode::NotUsed) {
            pieces_note = !orders_.pieces_off && pieces_ != PiecesMode::Off;
            orders_.pieces_off = true;
          }
          const std::string threads_text = orders_.reduced_threads
                                               ? fmt::format("{} thread(s)", *orders_.reduced_threads)
                                               : std::string("threads unchanged (1)");
          std::string message = fmt::format(
              "throttled ({} decodes running {:.0f}% below normal speed, decoding {:.0f}% of the time): {}re-decodes "
              "off, {}",
              slow_streak_, (1.0 - 1.0 / ratio) * 100.0, decode_total_ * 100.0 / std::max(*elapsed, 1e-9),
              pieces_note ? "pieces, " : "", threads_text);
          VIRETH_INFO(kFlatWaitLogTarget, "{}", message);
          notes_.push_back(std::move(message));
        }
      }
    }
  }
  return orders_;
}

std::vector<std::string> DecodePaceMonitor::notes() const {
  std::lock_guard lock(mutex_);
  return notes_;
}

DecodePaceMonitor::Summary DecodePaceMonitor::summary() const {
  std::lock_guard lock(mutex_);
  return {notes_, average_ratio_, decodes_};
}

}  // namespace vireth::engine_abort

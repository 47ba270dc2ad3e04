// The decode pace monitor of one transcription session: it compares each decode's time with the
// speed test's prediction and, once decodes run markedly slower for a while (a throttled
// computer), orders lighter work once: one thread fewer, no re-decodes and no pieces.
//
// Thread rules: one monitor per session, used from any thread; it has its own lock. The session
// clock is asked outside that lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decode_config/cost_records.h"

namespace vireth::engine_abort {

inline constexpr std::string_view kFlatWaitLogTarget = "vireth_app_lib::flat_wait";

enum class PiecesMode : std::uint8_t { On, Off, NotUsed };

struct ThrottleOrders {
  std::optional<std::uint32_t> reduced_threads;
  bool pieces_off = false;
  bool redecodes_off = false;
  bool operator==(const ThrottleOrders&) const = default;
};

class DecodePaceMonitor {
 public:
  // Seconds of wall time the session has run, or nothing.
  using SessionClock = std::function<std::optional<double>()>;

  DecodePaceMonitor(std::optional<double> measured_speed, std::optional<decode_config::DecodeCost> cost_row, std::uint32_t threads,
                    PiecesMode pieces, SessionClock session_clock);

  ThrottleOrders record_decode_time(double audio_s, double decode_s);
  std::vector<std::string> notes() const;

  // The notes with the running ratio of decode time to predicted time and the decode count,
  // read together under the lock.
  struct Summary {
    std::vector<std::string> notes;
    double ratio = 0;
    std::uint64_t decodes = 0;
  };
  Summary summary() const;

 private:
  const std::optional<double> measured_speed_;
  const std::optional<decode_config::DecodeCost> cost_row_;
  const std::uint32_t threads_;
  const PiecesMode pieces_;
  const SessionClock session_clock_;

  mutable std::mutex mutex_;
  std::vector<std::string> notes_;
  ThrottleOrders orders_;
  double average_ratio_ = 0;
  double last_ratio_ = 0;
  std::uint64_t decodes_ = 0;
  std::uint64_t slow_streak_ = 0;
  double decode_total_ = 0;
  bool throttled_ = false;
};

}  // namespace vireth::engine_abort

// The monotonic clock that timed logic reads (back-off waits, progress speeds, deadlines), so
// that tests can run it by hand. `steady_clock()` is the real one.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

namespace vireth::runtime {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // Blocks the calling thread for `d` (a manual clock advances instead).
  virtual void sleep_for(duration d) = 0;
};

// The process's steady clock; lives for the whole program.
Clock& steady_clock();

// A clock that moves only when told to: `sleep_for` advances it at once and records the request.
// Thread-safe.
class ManualClock final : public Clock {
 public:
  time_point now() const override;
  void sleep_for(duration d) override;
  void advance(duration d);
  // Every sleep requested so far, in order.
  std::vector<duration> sleeps() const;

 private:
  mutable std::mutex mutex_;
  time_point now_{};
  std::vector<duration> sleeps_;
};

}  // namespace vireth::runtime

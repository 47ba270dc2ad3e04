// The real steady clock and the hand-driven clock of tests.
#include "runtime/clock.h"

#include <thread>

namespace vireth::runtime {
namespace {

class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(duration d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

ManualClock::time_point ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::sleep_for(duration d) {
  std::lock_guard lock(mutex_);
  sleeps_.push_back(d);
  now_ += d;
}

void ManualClock::advance(duration d) {
  std::lock_guard lock(mutex_);
  now_ += d;
}

std::vector<ManualClock::duration> ManualClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

}  // namespace vireth::runtime

// The manual clock of the learning self-tests: time moves only when a test thread sleeps, and the
// field watcher's timer passes run every 50 ms of it, as the watcher's own timer thread would.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

#include "core/runtime/clock.h"
#include "learning/learn/field_watch.h"

namespace vireth::learn_selftest::testing {

class LearnerClock final : public runtime::Clock {
 public:
  time_point now() const override { return clock_.now(); }
  void sleep_for(duration d) override {
    while (d > duration::zero()) {
      const auto part = std::min<duration>(d, std::chrono::milliseconds(50));
      clock_.advance(part);
      d -= part;
      if (watcher) watcher->run_timer_pass();
      if (after_step) after_step();
    }
  }
  void wait_for(std::unique_lock<std::mutex>&, std::condition_variable&, duration d) override { sleep_for(d); }
  learn::FieldWatcher* watcher = nullptr;
  // Run after every 50 ms step, once the watcher's pass is done: what a user does meanwhile.
  std::function<void()> after_step;

 private:
  runtime::ManualClock clock_;
};

}  // namespace vireth::learn_selftest::testing

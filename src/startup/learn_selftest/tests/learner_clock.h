// The manual clock of the learning self-tests: time moves only when a test thread sleeps, and the
// field watcher's timer passes run every 50 ms of it, as the watcher's own timer thread would;
// and their main thread, which may hand the editor its keys late.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>

#include "core/runtime/clock.h"
#include "core/runtime/runtime.h"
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

// The main thread, which runs what it is handed at once; or, while `late` is set, that long after
// it was handed over, in order (a busy desktop whose editor takes the keys after the key step
// stopped waiting for them). `land` runs what is due.
class LateMainThread final : public runtime::MainThread {
 public:
  explicit LateMainThread(runtime::Clock& clock) : clock_(clock) {}
  void post(std::function<void()> f) override {
    if (late == runtime::Clock::duration::zero()) return f();
    const auto due = std::max(clock_.now() + late, held_.empty() ? clock_.now() : held_.back().first);
    held_.emplace_back(due, std::move(f));
  }
  void land() {
    while (!held_.empty() && held_.front().first <= clock_.now()) {
      auto f = std::move(held_.front().second);
      held_.pop_front();
      f();
    }
  }
  runtime::Clock::duration late{};

 private:
  runtime::Clock& clock_;
  std::deque<std::pair<runtime::Clock::time_point, std::function<void()>>> held_;
};

}  // namespace vireth::learn_selftest::testing

// The monotonic clock that timed logic reads (back-off waits, progress speeds, deadlines), so
// that tests can run it by hand. `steady_clock()` is the real one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stop_token>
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
  // Waits on `cv` (with `lock` held on entry and on return) for at most `d` of this clock's time;
  // it may return early (spuriously or when notified), so callers wait in a loop on their own
  // condition. The real clock waits on `cv` itself.
  virtual void wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, duration d);
};

// The process's steady clock; lives for the whole program.
Clock& steady_clock();

// Waits on `clock` until `until`; false, at once, when `stop` is requested before or during the
// wait (a default stop token is never requested).
bool pause_until(Clock& clock, const std::stop_token& stop, Clock::time_point until);

// A clock that moves only when told to: `sleep_for` advances it at once and records the request.
// Thread-safe.
class ManualClock final : public Clock {
 public:
  time_point now() const override;
  void sleep_for(duration d) override;
  // Advances by `d` at once, like sleep_for.
  void wait_for(std::unique_lock<std::mutex>&, std::condition_variable&, duration d) override { sleep_for(d); }
  void advance(duration d);
  // Every sleep requested so far, in order.
  std::vector<duration> sleeps() const;

 private:
  mutable std::mutex mutex_;
  time_point now_{};
  std::vector<duration> sleeps_;
};

// A clock for tests of threads that sleep: time moves only by `advance`, and a thread in
// `sleep_for` stays blocked until the time it waits for has come. `wait_for` returns after a
// short real wait (early, as callers allow), so that a thread waiting in a loop on its own
// condition sees it even when its notification came between two waits; while in it, the thread
// counts as a sleeper. Tests step the threads with `wait_for_sleepers`. Thread-safe.
class SteppedClock final : public Clock {
 public:
  time_point now() const override;
  void sleep_for(duration d) override;
  void wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, duration d) override;
  void advance(duration d);
  // Waits (real time, at most `timeout`) until at least `count` threads are blocked in this clock
  // waiting for a time still to come; false when they were not.
  bool wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits (real time, at most `timeout`) until a thread is blocked waiting for exactly `until`.
  bool wait_for_sleeper_until(time_point until, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // The threads blocked waiting for a time still to come (a thread whose time has come but that
  // has not woken yet is not counted).
  std::size_t sleepers() const;

 private:
  std::size_t sleepers_locked() const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  time_point now_{};
  std::multiset<time_point> waiting_;
};

}  // namespace vireth::runtime

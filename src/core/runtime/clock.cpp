// The real steady clock and the hand-driven clock of tests.
#include "core/runtime/clock.h"

#include <thread>

namespace vireth::runtime {
namespace {

class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(duration d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

void Clock::wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, duration d) { cv.wait_for(lock, d); }

Clock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

bool pause_until(Clock& clock, const std::stop_token& stop, Clock::time_point until) {
  std::mutex mutex;
  std::condition_variable woken;
  // Taken under the lock, so that a stop between the check and the wait still wakes the wait.
  const std::stop_callback wake(stop, [&] {
    std::lock_guard lock(mutex);
    woken.notify_all();
  });
  std::unique_lock lock(mutex);
  while (!stop.stop_requested()) {
    const auto now = clock.now();
    if (now >= until) return true;
    clock.wait_for(lock, woken, until - now);
  }
  return false;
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

SteppedClock::time_point SteppedClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void SteppedClock::sleep_for(duration d) {
  std::unique_lock lock(mutex_);
  const auto until = now_ + d;
  const auto mine = waiting_.insert(until);
  changed_.notify_all();
  changed_.wait(lock, [&] { return now_ >= until; });
  waiting_.erase(mine);
  changed_.notify_all();
}

void SteppedClock::wait_for(std::unique_lock<std::mutex>& outer, std::condition_variable& cv, duration d) {
  std::unique_lock lock(mutex_);
  const auto until = now_ + d;
  if (now_ >= until) return;
  const auto mine = waiting_.insert(until);
  changed_.notify_all();
  lock.unlock();
  // The caller's condition is notified on `cv`, which this clock does not see, and a notification
  // given while the caller is not inside the wait (between two short waits) is lost. So this waits
  // one short slice of real time and returns: the caller's loop checks its own condition and the
  // time again, and calls back.
  cv.wait_for(outer, std::chrono::milliseconds(2));
  lock.lock();
  waiting_.erase(mine);
  changed_.notify_all();
}

void SteppedClock::advance(duration d) {
  std::lock_guard lock(mutex_);
  now_ += d;
  changed_.notify_all();
}

std::size_t SteppedClock::sleepers_locked() const {
  return static_cast<std::size_t>(std::distance(waiting_.upper_bound(now_), waiting_.end()));
}

bool SteppedClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return sleepers_locked() >= count; });
}

bool SteppedClock::wait_for_sleeper_until(time_point until, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return waiting_.contains(until); });
}

std::size_t SteppedClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_locked();
}

}  // namespace vireth::runtime

// A small multi-producer, multi-consumer queue between threads: unbounded, closable, with a
// receive that waits for a value or at most a given time. Values sent before close are still delivered.
//
// Thread rules: every member may be called from any thread. A Channel is shared by reference
// counting (`make_channel`) so that senders and the receiver may outlive each other.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "core/runtime/clock.h"

namespace vireth::runtime {

// What a timed receive gives when no value came.
enum class RecvError { timeout, closed };

template <class T>
class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues `value`; false (and the value dropped) when the channel is closed.
  bool send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(value));
    }
    ready_.notify_one();
    return true;
  }

  // No further sends are accepted; receivers drain what is queued, then see `closed`.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // The oldest value, waiting at most `timeout` for one.
  template <class Rep, class Period>
  std::variant<T, RecvError> receive_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return !queue_.empty() || closed_; });
    return take();
  }

  // The oldest value, waiting as long as it takes; `closed` once the channel is closed and drained.
  std::variant<T, RecvError> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
    return take();
  }

  // The same as receive_for above, with `timeout` measured on `clock` (tests run it by hand).
  std::variant<T, RecvError> receive_for(Clock& clock, Clock::duration timeout) {
    const auto deadline = clock.now() + timeout;
    std::unique_lock lock(mutex_);
    while (queue_.empty() && !closed_) {
      const auto now = clock.now();
      if (now >= deadline) break;
      clock.wait_for(lock, ready_, deadline - now);
    }
    return take();
  }

  // The oldest value when one is queued now.
  std::optional<T> try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

 private:
  // Under the lock, after a wait: the oldest value, else `closed` or `timeout`.
  std::variant<T, RecvError> take() {
    if (queue_.empty()) return closed_ ? RecvError::closed : RecvError::timeout;
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  bool closed_ = false;
};

template <class T>
std::shared_ptr<Channel<T>> make_channel() {
  return std::make_shared<Channel<T>>();
}

}  // namespace vireth::runtime

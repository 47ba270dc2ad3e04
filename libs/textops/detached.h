// Short background tasks that outlive their caller (the clipboard restore, the read-back after a
// paste): each runs on its own detached thread and is counted, so that shutdown (and a test) can
// wait until the ones started have ended.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

namespace vireth::textops {

// Starts `task` on a detached thread; runs it at once on this thread when none can be started.
void run_detached(std::function<void()> task);

// Counts a thread the caller starts itself (one it may join or detach) among these tasks for as
// long as this record lives: made before the thread starts, moved into its body.
class CountedTask {
 public:
  CountedTask();
  CountedTask(CountedTask&& other) noexcept : counted_(std::exchange(other.counted_, false)) {}
  CountedTask& operator=(CountedTask&&) = delete;
  CountedTask(const CountedTask&) = delete;
  ~CountedTask();

 private:
  bool counted_ = true;
};
// Waits until every task started has ended, at most `timeout`; false on time-out.
bool wait_for_detached_tasks(std::chrono::milliseconds timeout);

}  // namespace vireth::textops

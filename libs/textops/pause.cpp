// The stoppable pauses.
#include "textops/pause.h"

#include <condition_variable>
#include <mutex>

namespace vireth::textops {

bool pause_until(const std::stop_token& stop, std::chrono::steady_clock::time_point until) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_until(lock, stop, until, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace vireth::textops

// The counted detached tasks.
#include "textops/detached.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vireth::textops {
namespace {

std::mutex tasks_mutex;
std::condition_variable tasks_done;
int running = 0;

void finished() {
  std::lock_guard lock(tasks_mutex);
  --running;
  tasks_done.notify_all();
}

}  // namespace

void run_detached(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_mutex);
    ++running;
  }
  try {
    std::thread([task] {
      task();
      finished();
    }).detach();
  } catch (const std::system_error&) {
    task();
    finished();
  }
}

CountedTask::CountedTask() {
  std::lock_guard lock(tasks_mutex);
  ++running;
}

CountedTask::~CountedTask() {
  if (counted_) finished();
}

bool wait_for_detached_tasks(std::chrono::milliseconds timeout) {
  std::unique_lock lock(tasks_mutex);
  return tasks_done.wait_for(lock, timeout, [] { return running == 0; });
}

}  // namespace vireth::textops

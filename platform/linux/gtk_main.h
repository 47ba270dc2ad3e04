// Running work on the GTK main thread and waiting for its answer: at once when called there,
// otherwise through the default main context, waiting at most a few seconds (a main loop that
// does not run answers with the timeout's error).
#pragma once

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vireth::platform::gtk_main {

template <class T>
std::expected<T, std::string> call(std::function<std::expected<T, std::string>()> f) {
  // The thread that runs the loop (or any thread while no loop runs) does the work itself.
  if (g_main_context_acquire(g_main_context_default())) {
    auto result = f();
    g_main_context_release(g_main_context_default());
    return result;
  }
  // The work may use the caller's locals (its arguments, taken by reference): once the caller
  // has stopped waiting it never runs (a main loop busy for longer would otherwise carry it out
  // later on a frame that is gone), and once it has started the caller waits for its end.
  struct Job {
    std::function<std::expected<T, std::string>()> work;  // the caller's `f`
    std::mutex mutex;
    std::condition_variable done;
    enum class State { Waiting, Running, Done, Dropped } state = State::Waiting;
    std::optional<std::expected<T, std::string>> result;
  };
  auto job = std::make_shared<Job>();
  job->work = std::move(f);
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto& j = **static_cast<std::shared_ptr<Job>*>(data);
        {
          std::lock_guard lock(j.mutex);
          if (j.state == Job::State::Dropped) return G_SOURCE_REMOVE;
          j.state = Job::State::Running;
        }
        auto result = j.work();
        std::lock_guard lock(j.mutex);
        j.result.emplace(std::move(result));
        j.state = Job::State::Done;
        j.done.notify_all();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Job>(job), +[](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
  std::unique_lock lock(job->mutex);
  const auto finished = [&] { return job->state == Job::State::Done; };
  if (!job->done.wait_for(lock, std::chrono::seconds(5), finished)) {
    if (job->state == Job::State::Waiting) {
      job->state = Job::State::Dropped;
      return std::unexpected(std::string("the main loop did not answer"));
    }
    job->done.wait(lock, finished);
  }
  return std::move(*job->result);
}

}  // namespace vireth::platform::gtk_main

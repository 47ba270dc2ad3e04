// Running work on the GTK main thread and waiting for its answer: at once when called there,
// otherwise through the default main context, waiting at most a few seconds (a main loop that
// does not run answers with the timeout's error).
#pragma once

#include <glib.h>

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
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
  auto promise = std::make_shared<std::promise<std::expected<T, std::string>>>();
  auto future = promise->get_future();
  auto* job = new std::function<void()>([f = std::move(f), promise] { promise->set_value(f()); });
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
    return std::unexpected(std::string("the main loop did not answer"));
  return future.get();
}

}  // namespace vireth::platform::gtk_main

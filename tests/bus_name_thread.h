// A well-known name on the session bus, owned from a thread and main loop of its own for the
// tests' desktop services (the notification daemon, the tray watcher). Its callbacks run on that
// thread with the given data; that thread reads the environment (the session bus address), so
// set the environment before making one.
#pragma once

#include <gio/gio.h>

#include <thread>

namespace vireth::testing {

// Ends `loop` from inside itself, on `context`: a quit before its thread has started the loop
// would be undone by its start, and a join of that thread would wait forever.
inline void quit_from_inside(GMainLoop* loop, GMainContext* context) {
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer l) {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop, nullptr);
  g_source_attach(quit, context);
  g_source_unref(quit);
}

class BusNameThread {
 public:
  // Starts owning `name`; `data` must stay valid until stop() (or the destructor) returns.
  BusNameThread(const char* name, GBusAcquiredCallback on_bus, GBusNameAcquiredCallback on_name,
                GBusNameLostCallback on_lost, gpointer data) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([=, this] {
      g_main_context_push_thread_default(context_);
      const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, name, G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                                         on_lost, data, nullptr);
      g_main_loop_run(loop_);
      g_bus_unown_name(owner);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~BusNameThread() { stop(); }
  BusNameThread(const BusNameThread&) = delete;
  BusNameThread& operator=(const BusNameThread&) = delete;

  // Ends the loop and its thread; no callback runs after it. Idempotent.
  void stop() {
    if (!thread_.joinable()) return;
    quit_from_inside(loop_, context_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

 private:
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace vireth::testing

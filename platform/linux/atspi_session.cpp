// The AT-SPI connection of this process: the one lock every AT-SPI call holds, AT-SPI's own main
// context and its start, the dispatch of pending signals, and the move of each application's
// direct connection onto that context.
#include <atspi/atspi.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "linux/atspi_shared.h"

namespace vireth::platform::linux_impl {
namespace {

constexpr int kTimeoutMs = 350;

// AT-SPI's bus traffic is dispatched on a main context of its own, iterated only by
// atspi_dispatch_pending() under atspi_lock(): on the default context the shell's main loop
// would handle the bus connection's watches on its thread while a caller of the desktop's
// functions uses the same connection on another (libdbus's watch handling is not safe across
// threads).
GMainContext* atspi_context() {
  static GMainContext* context = g_main_context_new();
  return context;
}

// libatspi talks to most applications over a direct connection of its own, which it attaches to
// the default main context as it opens it. The shell's main loop runs that context on its own
// thread: it would read the replies meant for a caller here, who then waits out the call's
// timeout and fails, and run libatspi's handlers without the lock. So each such connection is
// moved to AT-SPI's own context once seen, with the lock held and the default context idle: at
// once when no thread runs that context, else by the thread that does, between two of its
// callbacks, while the caller lets go of the lock for a while (once per connection).
class ConnectionMover {
 public:
  static ConnectionMover& instance() {
    static ConnectionMover mover;
    return mover;
  }

  // With `lock` held on atspi_lock(); `a` may be null.
  void adopt(std::unique_lock<std::mutex>& lock, AtspiAccessible* a) {
    AtspiApplication* app = a ? a->parent.app : nullptr;
    if (!app || !app->bus || app->bus == atspi_get_a11y_bus() || !slot_ready()) return;
    DBusConnection* bus = app->bus;
    const auto state = state_of(bus);
    if (state == State::Moved || state == State::Waited) return;
    if (state == State::Seen) {
      GMainContext* main = g_main_context_default();
      if (g_main_context_acquire(main)) {
        move(bus);
        g_main_context_release(main);
        return;
      }
      set_state(bus, State::Queued);
      GSource* source = g_timeout_source_new(kRetryMs);
      g_source_set_callback(source, &ConnectionMover::move_on_main, dbus_connection_ref(bus), nullptr);
      g_source_attach(source, main);
      g_source_unref(source);
    }
    dbus_connection_ref(bus);
    moved_.wait_for(lock, kWait, [&] { return state_of(bus) == State::Moved; });
    if (state_of(bus) != State::Moved) set_state(bus, State::Waited);
    dbus_connection_unref(bus);
  }

 private:
  enum class State : std::intptr_t { Seen, Queued, Waited, Moved };
  static constexpr guint kRetryMs = 2;
  static constexpr auto kWait = std::chrono::milliseconds(250);

  bool slot_ready() { return slot_ >= 0 || dbus_connection_allocate_data_slot(&slot_); }
  State state_of(DBusConnection* bus) const {
    return static_cast<State>(reinterpret_cast<std::intptr_t>(dbus_connection_get_data(bus, slot_)));
  }
  void set_state(DBusConnection* bus, State state) {
    dbus_connection_set_data(bus, slot_, reinterpret_cast<void*>(static_cast<std::intptr_t>(state)), nullptr);
  }
  void move(DBusConnection* bus) {
    atspi_dbus_connection_setup_with_g_main(bus, atspi_context());
    set_state(bus, State::Moved);
    moved_.notify_all();
  }

  // On the thread that runs the default context; tries again while a caller is in libatspi.
  static gboolean move_on_main(gpointer data) {
    std::unique_lock lock(atspi_lock(), std::try_to_lock);
    if (!lock) return G_SOURCE_CONTINUE;
    auto* bus = static_cast<DBusConnection*>(data);
    instance().move(bus);
    dbus_connection_unref(bus);
    return G_SOURCE_REMOVE;
  }

  std::condition_variable moved_;
  dbus_int32_t slot_ = -1;
};

}  // namespace

std::mutex& atspi_lock() {
  static std::mutex m;
  return m;
}

bool atspi_started() {
  static int state = -1;
  if (state < 0) {
    state = atspi_init() <= 1 ? 1 : 0;
    if (state) {
      atspi_set_main_context(atspi_context());
      atspi_set_timeout(kTimeoutMs, kTimeoutMs * 4);
    }
  }
  return state == 1;
}

void atspi_dispatch_pending() {
  for (int i = 0; i < 1000 && g_main_context_iteration(atspi_context(), FALSE); ++i) {
  }
}

void atspi_adopt_connection(std::unique_lock<std::mutex>& lock, AtspiAccessible* a) {
  ConnectionMover::instance().adopt(lock, a);
}

}  // namespace vireth::platform::linux_impl

// The AT-SPI connection of this process: the one lock every AT-SPI call holds, AT-SPI's own main
// context and its start, the dispatch of pending signals, the move of each application's direct
// connection onto that context, and where a call may run.
//
// In the program, GTK's accessibility bridge serves the program's own windows over the same bus
// connection as the readers here use (libatspi opens one per process). Whichever thread
// dispatches that connection runs the bridge, and with it GTK's accessibles, which live on the
// main thread only. So once the main loop serves accessibility, the bus is dispatched by the main
// loop alone, under the lock; readers on other threads make their calls inside a dispatch of a
// context of their own (libatspi dispatches the whole connection after a call made outside any
// dispatch), and the program's own windows, which libatspi would answer by dispatching the bus
// until the bridge has answered, are not read from other threads.
#include <atspi/atspi.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "linux/atspi_shared.h"
#include "linux/gtk_main.h"

namespace vireth::platform::linux_impl {
namespace {

constexpr int kTimeoutMs = 350;
// How soon the main loop looks at the bus again when a caller held the lock as it looked.
constexpr gint kBusyRetryMs = 20;

std::atomic<bool> main_loop_serves{false};
int start_state = -1;  // with atspi_lock(): -1 not tried, 0 unreachable, 1 started

// The main thread holds atspi_lock() while GTK handles one of the program's key events
// (handle_key_event_beside_readers).
thread_local bool held_for_key_event = false;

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
// moved to AT-SPI's own context before it is used, with the lock held and the default context
// idle: at once when no thread runs that context, else by the thread that does, between two of
// its callbacks, while the caller lets go of the lock. A caller waits for that at most kWait in
// all (one run of atspi_run); a connection still on the default context then is not used (the
// read fails as a timed-out one does), and a later read waits for the same move again.
//
// libatspi opens an application's connection while it dispatches the bus (the answer to its
// question for the application's address), and sends its first request over it at once; the
// answer would reach whichever thread runs the default context. So an application seen before
// its connection exists is kept in mind, and its connection is moved as soon as a dispatch has
// opened it: by the dispatching thread, before it returns, when that thread holds the default
// context (the main loop, where it serves accessibility).
class ConnectionMover {
 public:
  static constexpr auto kWait = std::chrono::milliseconds(250);

  static ConnectionMover& instance() {
    static auto* mover = new ConnectionMover();  // lives for the process: the dispatching threads use it
    return *mover;
  }

  // With `lock` held on atspi_lock(); `a` may be null. Whether the connection `a` is read over is
  // one this thread may use (on AT-SPI's own context, or the bus, or none); waits until `deadline`
  // at most, with the lock let go.
  bool adopt(std::unique_lock<std::mutex>& lock, AtspiAccessible* a, std::chrono::steady_clock::time_point deadline) {
    AtspiApplication* app = a ? a->parent.app : nullptr;
    if (!app || !app->bus) return true;
    if (app->bus == atspi_get_a11y_bus()) {
      remember(app, app->bus);
      return true;
    }
    return adopt_bus(&lock, app->bus, deadline);
  }

  // With atspi_lock() held, after a dispatch: moves (or has the main loop move) the connections
  // it opened for the applications kept in mind. Never waits, and never looks the bus up: the
  // dispatches come from timers that go on after the desktop session has ended, and the lookup of
  // a lost bus connects anew (on X11 over a display connection of its own, whose loss, with the
  // display's server going away, ends the process). libatspi makes a new bus connection only once
  // the old one is closed, so a bus still connected is the current one.
  void adopt_opened() {
    std::erase_if(waiting_, [&](const Waiting& w) {
      const bool current = dbus_connection_get_is_connected(w.bus);
      // Still on the bus it was seen on; an application seen on a bus that has since been
      // closed (and is replaced on its next use) is let go untouched.
      if (w.app->bus == w.bus && current) return false;
      if (current && w.app->bus) (void)adopt_bus(nullptr, w.app->bus, std::chrono::steady_clock::now());
      forget(w);
      return true;
    });
  }

  // With atspi_lock() held, on the main thread: every connection moved before is on AT-SPI's own
  // context again (GTK's bridge puts them elsewhere for a while); closed ones are let go.
  void move_back() {
    std::erase_if(moved_buses_, [](DBusConnection* bus) {
      if (!dbus_connection_get_is_connected(bus)) {
        dbus_connection_unref(bus);
        return true;
      }
      atspi_dbus_connection_setup_with_g_main(bus, atspi_context());
      return false;
    });
  }

 private:
  enum class State : std::intptr_t { Seen, Queued, Moved };
  static constexpr guint kRetryMs = 2;
  // Applications kept in mind at most (the oldest are let go: one that never opens a connection
  // of its own, or that has gone).
  static constexpr std::size_t kWaitingLimit = 64;

  struct Waiting {
    AtspiApplication* app;  // one reference
    DBusConnection* bus;    // the accessibility bus it was seen on; one reference
  };

  void remember(AtspiApplication* app, DBusConnection* bus) {
    if (std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.app == app; })) return;
    if (waiting_.size() >= kWaitingLimit) {
      forget(waiting_.front());
      waiting_.erase(waiting_.begin());
    }
    waiting_.push_back({static_cast<AtspiApplication*>(g_object_ref(app)), dbus_connection_ref(bus)});
  }
  static void forget(const Waiting& w) {
    g_object_unref(w.app);
    dbus_connection_unref(w.bus);
  }

  // Waits only with `lock` (else not at all).
  bool adopt_bus(std::unique_lock<std::mutex>* lock, DBusConnection* bus, std::chrono::steady_clock::time_point deadline) {
    if (!slot_ready()) return true;
    const auto state = state_of(bus);
    if (state == State::Moved) return true;
    // The thread that runs the default context moves a queued connection itself (it may hold the
    // lock for a key event, and would otherwise wait for its own later move).
    if (state == State::Seen || g_main_context_is_owner(g_main_context_default())) {
      GMainContext* main = g_main_context_default();
      if (g_main_context_acquire(main)) {
        move(bus);
        g_main_context_release(main);
        return true;
      }
      set_state(bus, State::Queued);
      GSource* source = g_timeout_source_new(kRetryMs);
      g_source_set_callback(source, &ConnectionMover::move_on_main, dbus_connection_ref(bus), nullptr);
      g_source_attach(source, main);
      g_source_unref(source);
    }
    if (!lock || std::chrono::steady_clock::now() >= deadline) return false;
    dbus_connection_ref(bus);
    moved_.wait_until(*lock, deadline, [&] { return state_of(bus) == State::Moved; });
    const bool moved = state_of(bus) == State::Moved;
    dbus_connection_unref(bus);
    return moved;
  }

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
    if (std::find(moved_buses_.begin(), moved_buses_.end(), bus) == moved_buses_.end())
      moved_buses_.push_back(dbus_connection_ref(bus));
    moved_.notify_all();
  }

  // On the thread that runs the default context; tries again while a caller is in libatspi.
  static gboolean move_on_main(gpointer data) {
    if (held_for_key_event) return G_SOURCE_CONTINUE;
    std::unique_lock lock(atspi_lock(), std::try_to_lock);
    if (!lock) return G_SOURCE_CONTINUE;
    auto* bus = static_cast<DBusConnection*>(data);
    instance().move(bus);
    dbus_connection_unref(bus);
    return G_SOURCE_REMOVE;
  }

  std::vector<Waiting> waiting_;
  std::vector<DBusConnection*> moved_buses_;  // one reference each
  std::condition_variable moved_;
  dbus_int32_t slot_ = -1;
};

// Until when the current run of atspi_run on this thread may wait for connections to be moved.
thread_local std::optional<std::chrono::steady_clock::time_point> run_deadline;

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Whether `a` belongs to this process's own windows, while the main loop serves them.
bool of_own_windows(AtspiAccessible* a) {
  if (!a || !main_loop_serves.load()) return false;
  const AtspiApplication* app = a->parent.app;
  DBusConnection* bus = atspi_get_a11y_bus();
  const char* own = bus ? dbus_bus_get_unique_name(bus) : nullptr;
  return app && app->bus_name && own && std::strcmp(app->bus_name, own) == 0;
}

// Runs `work` inside a dispatch of a main context of this thread's own (at once when the thread
// is dispatching already).
void in_own_dispatch(const std::function<void()>& work) {
  if (g_main_depth() > 0) {
    work();
    return;
  }
  struct OwnContext {
    GMainContext* context = g_main_context_new();
    ~OwnContext() { g_main_context_unref(context); }
  };
  thread_local OwnContext own;
  struct Job {
    const std::function<void()>* work;
    std::exception_ptr failure;
    bool ran = false;
  } job{&work, nullptr};
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      +[](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        try {
          (*j->work)();
        } catch (...) {
          j->failure = std::current_exception();
        }
        j->ran = true;
        return G_SOURCE_REMOVE;
      },
      &job, nullptr);
  g_source_attach(source, own.context);
  while (!job.ran) g_main_context_iteration(own.context, TRUE);
  g_source_destroy(source);
  g_source_unref(source);
  if (job.failure) std::rethrow_exception(job.failure);
}

// The main loop's source for the accessibility bus: it sleeps on what AT-SPI's own context would
// wait for (the descriptors of the bus and of the applications' connections, its next timeout)
// and dispatches that context, under the lock, when one of them is ready. What to wait on is read
// after each dispatch, with the lock held; a caller on another thread may have changed it (a
// connection opened or moved, signals read behind a reply), so it asks for a dispatch as it lets
// go of the lock (atspi_run). While a caller holds the lock, the source looks again kBusyRetryMs
// later.
std::atomic<bool> bus_dispatch_wanted{false};

struct BusSource {
  GSource base;
  std::vector<GPollFD>* polled;  // the descriptors given to the main loop (their places stay put)
  std::vector<GPollFD>* found;   // AT-SPI's context's, as last asked for
  gint64 deadline_us;            // when to dispatch anyway (monotonic), or -1
};

// Gives the loop `fds` to wait on, unless it has them already (a change wakes the loop once).
void poll_on(BusSource* bus, const std::vector<GPollFD>& fds) {
  auto& polled = *bus->polled;
  for (auto& p : polled) p.revents = 0;
  const bool same = polled.size() == fds.size() &&
                    std::equal(polled.begin(), polled.end(), fds.begin(),
                               [](const GPollFD& a, const GPollFD& b) { return a.fd == b.fd && a.events == b.events; });
  if (same) return;
  for (auto& p : polled) g_source_remove_poll(&bus->base, &p);
  polled = fds;
  for (auto& p : polled) {
    p.revents = 0;
    g_source_add_poll(&bus->base, &p);
  }
}

// With atspi_lock() held, right after a dispatch: what AT-SPI's context waits for now.
void wait_as_atspi_context(BusSource* bus) {
  GMainContext* context = atspi_context();
  const gint64 now = g_get_monotonic_time();
  if (!g_main_context_acquire(context)) {
    poll_on(bus, {});
    bus->deadline_us = now + kBusyRetryMs * 1000;
    return;
  }
  gint priority = 0;
  const gboolean ready = g_main_context_prepare(context, &priority);
  auto& found = *bus->found;
  gint wait = -1;
  for (;;) {
    const auto n = static_cast<std::size_t>(
        g_main_context_query(context, priority, &wait, found.data(), static_cast<gint>(found.size())));
    const bool fits = n <= found.size();
    found.resize(n);
    if (fits) break;
  }
  g_main_context_release(context);
  poll_on(bus, found);
  bus->deadline_us = ready ? now : wait >= 0 ? now + static_cast<gint64>(wait) * 1000 : -1;
}

gboolean bus_prepare(GSource* source, gint* timeout) {
  auto* bus = reinterpret_cast<BusSource*>(source);
  if (bus_dispatch_wanted.load()) return TRUE;
  if (bus->deadline_us < 0) {
    *timeout = -1;
    return FALSE;
  }
  const gint64 left = bus->deadline_us - g_source_get_time(source);
  if (left <= 0) return TRUE;
  *timeout = static_cast<gint>((left + 999) / 1000);
  return FALSE;
}

gboolean bus_check(GSource* source) {
  auto* bus = reinterpret_cast<BusSource*>(source);
  if (bus_dispatch_wanted.load()) return TRUE;
  for (const auto& p : *bus->polled) {
    if (p.revents != 0) return TRUE;
  }
  return bus->deadline_us >= 0 && g_source_get_time(source) >= bus->deadline_us;
}

gboolean bus_dispatch(GSource* source, GSourceFunc, gpointer) {
  auto* bus = reinterpret_cast<BusSource*>(source);
  bus_dispatch_wanted.store(false);
  std::unique_lock<std::mutex> lock;
  if (!held_for_key_event) lock = std::unique_lock(atspi_lock(), std::try_to_lock);
  if (!lock) {
    // Nothing to wait on until the caller is done (its descriptors may be ready all along).
    poll_on(bus, {});
    bus->deadline_us = g_get_monotonic_time() + kBusyRetryMs * 1000;
    return G_SOURCE_CONTINUE;
  }
  atspi_dispatch_pending();
  wait_as_atspi_context(bus);
  return G_SOURCE_CONTINUE;
}

void bus_finalize(GSource* source) {
  auto* bus = reinterpret_cast<BusSource*>(source);
  delete bus->polled;
  delete bus->found;
}

GSourceFuncs bus_source_funcs = {bus_prepare, bus_check, bus_dispatch, bus_finalize, nullptr, nullptr};

// With atspi_lock() held, once the bus is on AT-SPI's own context and the main loop serves it:
// the main loop's source that dispatches it (until then the bridge's own set-up on the default
// context serves the bus, and nothing wakes the main loop for it).
void start_main_dispatch() {
  static bool started = false;
  if (started || start_state != 1 || !main_loop_serves.load()) return;
  started = true;
  GSource* source = g_source_new(&bus_source_funcs, sizeof(BusSource));
  auto* bus = reinterpret_cast<BusSource*>(source);
  bus->polled = new std::vector<GPollFD>();
  bus->found = new std::vector<GPollFD>(8);
  bus->deadline_us = -1;
  bus_dispatch_wanted.store(true);  // the first dispatch reads what to wait on
  g_source_set_name(source, "accessibility bus");
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace

std::mutex& atspi_lock() {
  static std::mutex m;
  return m;
}

std::unique_lock<std::mutex> hold_atspi_lock() {
  if (held_for_key_event) return std::unique_lock<std::mutex>(atspi_lock(), std::defer_lock);
  return std::unique_lock<std::mutex>(atspi_lock());
}

bool atspi_started() {
  if (start_state < 0) {
    // libatspi's start puts the bus on the default context and adds its signal filter, then waits
    // on six bus round trips before it makes the queue that filter defers signals into. A thread
    // running the default context meanwhile would run the filter (and libatspi's handlers) beside
    // this one, without the lock, into a queue not made yet. So the start runs where the default
    // context is held: here when no other thread runs it, else on the thread that does, which is
    // then busy with it until the bus is on AT-SPI's own context. The program starts AT-SPI on its
    // main thread before its loop runs (dispatch_accessibility_on_main_loop).
    const auto start = []() -> std::expected<bool, std::string> {
      const bool up = atspi_init() <= 1;
      if (up) {
        atspi_set_main_context(atspi_context());
        atspi_set_timeout(kTimeoutMs, kTimeoutMs * 4);
      }
      return up;
    };
    // Nothing on that thread waits for the lock before AT-SPI has started (no element, watch or
    // connection exists yet); a loop that does not answer in time has the work dropped, and the
    // start is made here.
    const auto up = gtk_main::call<bool>(start);
    start_state = (up ? *up : *start()) ? 1 : 0;
    if (start_state) start_main_dispatch();
  }
  return start_state == 1;
}

void atspi_dispatch_pending() {
  if (main_loop_serves.load() && !on_main_thread()) return;  // the main loop dispatches the bus
  for (int i = 0; i < 1000 && g_main_context_iteration(atspi_context(), FALSE); ++i) {
  }
  ConnectionMover::instance().adopt_opened();
}

bool atspi_main_loop_serves() { return main_loop_serves.load(); }

bool atspi_run(AtspiAccessible* a, const AtspiWork& work) {
  bool ran = false;
  struct Deadline {
    bool outer = !run_deadline;
    Deadline() {
      if (outer) run_deadline = std::chrono::steady_clock::now() + ConnectionMover::kWait;
    }
    ~Deadline() {
      if (outer) run_deadline.reset();
    }
  } deadline;
  in_own_dispatch([&] {
    auto lock = hold_atspi_lock();
    ran = atspi_run_for(lock, a, work);
  });
  // The call may have read what the main loop waits for (signals queued behind a reply, a
  // connection just opened): it looks at the bus again now.
  if (main_loop_serves.load() && !on_main_thread()) {
    bus_dispatch_wanted.store(true);
    g_main_context_wakeup(g_main_context_default());
  }
  return ran;
}

bool atspi_run_for(std::unique_lock<std::mutex>& lock, AtspiAccessible* a, const AtspiWork& work) {
  // The program's own windows are read on the main thread only: libatspi answers a call to its own
  // process by dispatching the bus until the bridge has answered, which would run the bridge here,
  // and a search of their tree made for a reader on the main thread would hold up the windows.
  if (of_own_windows(a) && !on_main_thread()) return false;
  if (!atspi_adopt_connection(lock, a)) return false;
  work(lock);
  // The work may have opened the connection (a new application's first call).
  (void)atspi_adopt_connection(lock, a);
  return true;
}

bool atspi_adopt_connection(std::unique_lock<std::mutex>& lock, AtspiAccessible* a) {
  return ConnectionMover::instance().adopt(lock, a,
                                           run_deadline.value_or(std::chrono::steady_clock::now() + ConnectionMover::kWait));
}

void dispatch_accessibility_on_main_loop() {
  std::lock_guard lock(atspi_lock());
  if (main_loop_serves.exchange(true)) return;
  // Started here, on the main thread before its loop runs, rather than by the first reader on
  // another thread while the loop runs (see atspi_started()).
  (void)atspi_started();
  // The bridge set the bus up on the default context: back onto AT-SPI's own.
  DBusConnection* bus = start_state == 1 ? atspi_get_a11y_bus() : nullptr;
  if (bus) atspi_dbus_connection_setup_with_g_main(bus, atspi_context());
  start_main_dispatch();
}

void handle_key_event_beside_readers(const std::function<void()>& handle) {
  if (held_for_key_event || !main_loop_serves.load()) return handle();
  std::unique_lock lock(atspi_lock());
  held_for_key_event = true;
  handle();
  held_for_key_event = false;
  if (start_state != 1) return;
  // Back onto AT-SPI's own context: libatspi's own context with the bus and the connections of the
  // applications it knows, then the connections moved here before.
  atspi_set_main_context(atspi_context());
  ConnectionMover::instance().move_back();
  // What the main loop waits on for the bus has changed with the connections' new watches.
  bus_dispatch_wanted.store(true);
}

}  // namespace vireth::platform::linux_impl

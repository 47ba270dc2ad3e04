// Accessibility readers beside a main loop, under an Xvfb of the test's own, against the GTK test
// window: the default main context, which a main loop runs without the accessibility lock, must
// never serve a connection to an application over which a reader has asked something (nor, where
// the loop serves accessibility as the program's does, one over which anything was asked),
// whether the loop is idle or busy for longer than a reader waits for it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "platform/linux.h"
#include "test_fixtures.h"
#include "x11_session.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <glib.h>

namespace {

// The thread that runs the default main context in the test, while it runs.
std::atomic<bool> loop_running{false};
pthread_t loop_thread;

std::mutex seen_mutex;
std::set<DBusConnection*> asked_over;  // connections any request went over
std::set<DBusConnection*> read_over;   // those a caller's request went over (not libatspi's own)
std::atomic<int> served_after_request{0}, served_after_reading{0};  // by the default context
thread_local int dispatching = 0;  // within the bus library's dispatch of a message (libatspi's handlers)

void asked(DBusConnection* c) {
  std::lock_guard lock(seen_mutex);
  asked_over.insert(c);
  if (dispatching == 0) read_over.insert(c);
}

// The loop's own iteration of the default context is the one outside any dispatch (the
// accessibility bus's dispatch by the loop runs inside one of its callbacks).
void served(DBusConnection* c) {
  if (!loop_running.load() || !pthread_equal(pthread_self(), loop_thread) || g_main_depth() > 0) return;
  if (c == atspi_get_a11y_bus()) return;
  std::lock_guard lock(seen_mutex);
  if (asked_over.count(c)) ++served_after_request;
  if (read_over.count(c)) ++served_after_reading;
}

template <class F>
F* real(const char* name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The bus library's calls that libatspi makes to send a request and for a main context that
// serves a connection: here they note which connections have carried a request and which the
// default context serves.
extern "C" dbus_bool_t dbus_connection_send_with_reply(DBusConnection* c, DBusMessage* m, DBusPendingCall** call, int ms) {
  static auto* f = real<dbus_bool_t(DBusConnection*, DBusMessage*, DBusPendingCall**, int)>("dbus_connection_send_with_reply");
  asked(c);
  return f(c, m, call, ms);
}
extern "C" DBusMessage* dbus_connection_send_with_reply_and_block(DBusConnection* c, DBusMessage* m, int ms, DBusError* e) {
  static auto* f = real<DBusMessage*(DBusConnection*, DBusMessage*, int, DBusError*)>("dbus_connection_send_with_reply_and_block");
  asked(c);
  return f(c, m, ms, e);
}
extern "C" DBusDispatchStatus dbus_connection_get_dispatch_status(DBusConnection* c) {
  static auto* f = real<DBusDispatchStatus(DBusConnection*)>("dbus_connection_get_dispatch_status");
  served(c);
  return f(c);
}
extern "C" DBusDispatchStatus dbus_connection_dispatch(DBusConnection* c) {
  static auto* f = real<DBusDispatchStatus(DBusConnection*)>("dbus_connection_dispatch");
  served(c);
  ++dispatching;
  const auto status = f(c);
  --dispatching;
  return status;
}

namespace vireth {
namespace {

using namespace std::chrono_literals;

class AtspiBusyLoop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new testing::X11Session();
    if (!session_->ok) return;
    setenv("GDK_BACKEND", "x11", 1);
    platform_ = platform::make_linux_platform().release();
  }
  static void TearDownTestSuite() {
    delete platform_;
    delete session_;
  }
  void SetUp() override {
    VIRETH_REQUIRE_X11_SESSION(*session_);
  }

  static inline testing::X11Session* session_ = nullptr;
  static inline platform::Platform* platform_ = nullptr;
};

// A main loop runs the default context on a thread of its own, and in the busy cases spends 400 ms
// in a callback every 50 ms (a page being built, say), longer than a reader waits for the loop to
// hand a connection over. A new application's window comes up, and a reader reads it all along;
// once the connection is handed over the readings come back. A loop that does not serve
// accessibility (a test's, a library's) is not the one that dispatches the bus, so the answer to
// libatspi's own first request over a connection it has just opened may still reach it there; the
// program's loop serves accessibility, and its context serves no application's connection at all
// once anything was asked over it. (A loop that serves accessibility does so for the process's
// life: those cases come last.)
TEST_F(AtspiBusyLoop, TheMainLoopNeverServesAnApplicationsConnectionOutsideTheLock) {
  struct Case {
    const char* what;
    bool serves;                     // the loop serves accessibility (the program's)
    std::chrono::milliseconds busy;  // each callback of the loop's work
  };
  for (const auto& c : {Case{"a busy loop of a test", false, 400ms}, Case{"the program's idle loop", true, 0ms},
                        Case{"the program's busy loop", true, 400ms}}) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> quit{false}, started{false};
    std::thread loop([&] {
      loop_thread = pthread_self();
      loop_running = true;
      if (c.serves) platform::linux_impl::dispatch_accessibility_on_main_loop();
      started = true;
      GSource* work = g_timeout_source_new(50);
      g_source_set_callback(
          work,
          +[](gpointer data) -> gboolean {
            std::this_thread::sleep_for(*static_cast<const std::chrono::milliseconds*>(data));
            return G_SOURCE_CONTINUE;
          },
          const_cast<std::chrono::milliseconds*>(&c.busy), nullptr);
      g_source_attach(work, g_main_context_default());
      while (!quit) g_main_context_iteration(nullptr, TRUE);
      g_source_destroy(work);
      g_source_unref(work);
      loop_running = false;
    });
    struct Stop {
      std::atomic<bool>& quit;
      std::thread& thread;
      ~Stop() {
        quit = true;
        g_main_context_wakeup(nullptr);
        thread.join();
      }
    } stop{quit, loop};
    while (!started) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(platform_->desktop().accessibility_reachable());
    testing::Child window;
    ASSERT_TRUE(window.start({vireth::test_fixtures::built_program("vireth-test-textapp"), "--name=vireth-busy-loop"}, true));
    const int requests_before = served_after_request.load(), readings_before = served_after_reading.load();
    auto& desktop = platform_->desktop();
    int readings = 0, answered = 0;
    bool last_answered = false;
    for (const auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until; ++readings) {
      auto e = desktop.application_focused_element(window.pid());
      last_answered = e && e->string_attribute("AXRole") && desktop.application_title(window.pid());
      answered += last_answered;
    }
    const int after_request = served_after_request.load() - requests_before;
    const int after_reading = served_after_reading.load() - readings_before;
    std::printf("%s: %d readings, %d answered; the loop's context served an application's connection %d times after a "
                "request over it, %d after a reading\n",
                c.what, readings, answered, after_request, after_reading);
    {
      // The readings went over the application's own connection (else nothing here was looked at).
      std::lock_guard lock(seen_mutex);
      EXPECT_TRUE(std::any_of(read_over.begin(), read_over.end(), [](DBusConnection* b) { return b != atspi_get_a11y_bus(); }));
    }
    EXPECT_EQ(after_reading, 0);
    if (c.serves) {
      EXPECT_EQ(after_request, 0);
    }
    EXPECT_TRUE(last_answered) << "the last reading did not come back";
  }
}

// The program's loop, serving accessibility, sleeps while nothing comes over the bus, and what does
// come wakes it: a change in an application's field reaches a watch on it with no timer beating.
TEST_F(AtspiBusyLoop, TheProgramsLoopSleepsUntilTheBusBringsSomething) {
  std::atomic<bool> quit{false}, started{false};
  std::atomic<int> iterations{0};
  std::thread loop([&] {
    loop_thread = pthread_self();
    loop_running = true;
    platform::linux_impl::dispatch_accessibility_on_main_loop();
    started = true;
    while (!quit) {
      g_main_context_iteration(nullptr, TRUE);
      ++iterations;
    }
    loop_running = false;
  });
  struct Stop {
    std::atomic<bool>& quit;
    std::thread& thread;
    ~Stop() {
      quit = true;
      g_main_context_wakeup(nullptr);
      thread.join();
    }
  } stop{quit, loop};
  while (!started) std::this_thread::sleep_for(5ms);
  auto& desktop = platform_->desktop();
  ASSERT_TRUE(desktop.accessibility_reachable());
  testing::Child window;
  ASSERT_TRUE(window.start({vireth::test_fixtures::built_program("vireth-test-textapp"), "--name=vireth-quiet-loop"}, true));
  bool ready = false;
  for (int i = 0; i < 50 && !ready; ++i) ready = window.line(1s).value_or("").starts_with("READY");
  ASSERT_TRUE(ready) << "the GTK test window did not start or take the focus";
  std::unique_ptr<platform::AccessibleElement> field;
  for (int i = 0; i < 100 && !field; ++i) {
    field = desktop.application_focused_element(window.pid());
    if (!field) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(field) << "the test window's field was not found";
  std::atomic<int> changes{0};
  const auto watch = desktop.watch_element(*field, [&](platform::ElementEvent e) {
    if (e == platform::ElementEvent::value_changed) ++changes;
  });
  ASSERT_TRUE(watch);
  // Whatever the readings above left to do is done well within this.
  std::this_thread::sleep_for(500ms);
  const int before = iterations.load();
  std::this_thread::sleep_for(1s);
  const int quiet = iterations.load() - before;
  std::printf("the loop woke %d times in a quiet second\n", quiet);
  EXPECT_LT(quiet, 10) << "the loop kept waking with nothing on the bus";
  ASSERT_TRUE(window.send("set Woken by the bus."));
  ASSERT_EQ(window.line(), "OK");
  for (const auto until = std::chrono::steady_clock::now() + 5s; changes == 0 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  EXPECT_GT(changes.load(), 0) << "the field's change did not reach its watch";
}

}  // namespace
}  // namespace vireth

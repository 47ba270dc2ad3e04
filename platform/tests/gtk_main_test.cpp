// Work handed to the main loop from another thread: carried out there and answered; never
// carried out once its caller has stopped waiting (its arguments may be gone by then); and
// waited for to its end once it has started.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "../linux/gtk_main.h"

namespace vireth::platform {
namespace {

using namespace std::chrono_literals;

TEST(GtkMainCall, WorkRunsOnTheLoopsThreadOnceOrNeverWhenItsCallerStoppedWaiting) {
  struct Case {
    const char* what;
    std::chrono::milliseconds loop_late;  // the loop is stuck this long before it serves the call
    std::chrono::milliseconds work_time;
    bool answered;
    int runs;
  };
  for (const auto& c : {Case{"a serving loop", 0ms, 0ms, true, 1},
                        Case{"a loop stuck past the wait", 5500ms, 0ms, false, 0},
                        Case{"work that outlasts the wait", 0ms, 5500ms, true, 1}}) {
    SCOPED_TRACE(c.what);
    auto runs = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> answered{false};
    std::thread::id ran_on;
    std::expected<int, std::string> answer = std::unexpected(std::string("not called"));
    GMainContext* main = g_main_context_default();
    ASSERT_TRUE(g_main_context_acquire(main));
    std::thread caller([&] {
      const int local = 7;  // the caller's own, read by the work
      answer = gtk_main::call<int>([&, runs]() -> std::expected<int, std::string> {
        ++*runs;
        ran_on = std::this_thread::get_id();
        std::this_thread::sleep_for(c.work_time);
        return local;
      });
      answered = true;
    });
    std::this_thread::sleep_for(c.loop_late);
    while (!answered) g_main_context_iteration(main, FALSE);
    // Whatever is still queued runs now: a dropped call must not.
    while (g_main_context_iteration(main, FALSE)) {
    }
    g_main_context_release(main);
    caller.join();
    EXPECT_EQ(answer.has_value(), c.answered) << (answer ? "" : answer.error());
    if (c.answered && answer) {
      EXPECT_EQ(*answer, 7);
      EXPECT_EQ(ran_on, std::this_thread::get_id());
    }
    EXPECT_EQ(runs->load(), c.runs);
  }
}

}  // namespace
}  // namespace vireth::platform

// Tests of the pools, timers, the main-thread loop, channels and the test clocks.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/runtime/channel.h"
#include "core/runtime/clock.h"
#include "core/runtime/runtime.h"

namespace vireth::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, TasksGiveValuesOrTheirFailureText) {
  Runtime rt({2, 2});
  auto value = rt.spawn([] { return 41 + 1; });
  auto failed = rt.spawn_blocking([]() -> int { throw std::runtime_error("disk gone"); });
  auto nothing = rt.spawn_blocking([] {});
  auto v = value.get_for(5s);
  ASSERT_TRUE(v && *v);
  EXPECT_EQ(**v, 42);
  auto f = failed.get_for(5s);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->error(), "disk gone");
  EXPECT_TRUE(nothing.get_for(5s).value().has_value());
}

TEST(Runtime, BlockingWorkDoesNotHoldUpWorkers) {
  Runtime rt({1, 1});
  std::atomic<bool> release{false};
  auto slow = rt.spawn_blocking([&] {
    while (!release) std::this_thread::sleep_for(1ms);
  });
  auto quick = rt.spawn([] { return 7; });
  EXPECT_EQ(quick.get_for(5s).value().value(), 7);
  EXPECT_FALSE(slow.get_for(10ms).has_value());
  release = true;
  EXPECT_TRUE(slow.get_for(5s).has_value());
}

TEST(Runtime, WorkDroppedAtStopGivesAnError) {
  Task<int> queued;
  {
    Runtime rt({1, 1});
    std::atomic<bool> started{false};
    auto busy = rt.spawn([&] {
      started = true;
      std::this_thread::sleep_for(50ms);
    });
    while (!started) std::this_thread::sleep_for(1ms);
    queued = rt.spawn([] { return 1; });
  }
  EXPECT_EQ(queued.get().error(), "the task was dropped before it ran");
}

TEST(Runtime, TimersFireUnlessCancelled) {
  Runtime rt({1, 1});
  auto fired = make_channel<int>();
  Timer kept = rt.run_after(10ms, [fired] { fired->send(1); });
  Timer dropped = rt.run_after(20ms, [fired] { fired->send(2); });
  dropped.cancel();
  auto first = fired->receive_for(5s);
  ASSERT_TRUE(std::holds_alternative<int>(first));
  EXPECT_EQ(std::get<int>(first), 1);
  EXPECT_EQ(std::get<RecvError>(fired->receive_for(100ms)), RecvError::timeout);
}

TEST(Runtime, SharedRuntimeIsTheNamedOneElseOneOfItsOwn) {
  Runtime named({1, 1});
  use_shared_runtime(&named);
  EXPECT_EQ(&shared_runtime(), &named);
  use_shared_runtime(nullptr);
  Runtime& own = shared_runtime();
  EXPECT_NE(&own, &named);
  EXPECT_EQ(&shared_runtime(), &own);
  EXPECT_EQ(own.spawn_blocking([] { return 3; }).get_for(5s).value().value(), 3);
}

TEST(Runtime, ScopedThreadNameIsCutToFifteenBytesAndGivenBack) {
  std::string during, after;
  std::thread([&] {
    pthread_setname_np(pthread_self(), "pool-thread");
    char name[16] = {};
    {
      ScopedThreadName named("knowledge-verify");
      pthread_getname_np(pthread_self(), name, sizeof name);
      during = name;
    }
    pthread_getname_np(pthread_self(), name, sizeof name);
    after = name;
  }).join();
  EXPECT_EQ(during, "knowledge-verif");
  EXPECT_EQ(after, "pool-thread");
}

TEST(MainThreadLoop, RunsPostedWorkOnTheCallingThreadInOrder) {
  LoopMainThread main;
  Runtime rt({2, 1});
  std::vector<int> order;
  const auto me = std::this_thread::get_id();
  bool same_thread = true;
  rt.spawn([&] {
      for (int i = 0; i < 3; ++i) main.post([&, i] {
          order.push_back(i);
          same_thread = same_thread && std::this_thread::get_id() == me;
        });
    }).get_for(5s);
  EXPECT_EQ(main.run_pending(), 3u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(same_thread);
  EXPECT_EQ(main.run_for(20ms), 0u);
}

TEST(Channel, DeliversInOrderDrainsAfterCloseAndTimesOut) {
  auto ch = make_channel<std::string>();
  EXPECT_EQ(std::get<RecvError>(ch->receive_for(10ms)), RecvError::timeout);
  ch->send("a");
  ch->send("b");
  ch->close();
  EXPECT_FALSE(ch->send("c"));
  EXPECT_EQ(std::get<std::string>(ch->receive_for(10ms)), "a");
  EXPECT_EQ(ch->try_receive(), "b");
  EXPECT_EQ(std::get<RecvError>(ch->receive_for(10ms)), RecvError::closed);
}

TEST(Channel, ReceiverWakesWhenAnotherThreadSendsOrCloses) {
  auto ch = make_channel<int>();
  std::jthread sender([ch] {
    for (int value : {5, 6}) {
      std::this_thread::sleep_for(20ms);
      ch->send(value);
    }
    std::this_thread::sleep_for(20ms);
    ch->close();
  });
  EXPECT_EQ(std::get<int>(ch->receive_for(5s)), 5);
  EXPECT_EQ(std::get<int>(ch->receive()), 6);  // waits without a limit
  EXPECT_EQ(std::get<RecvError>(ch->receive()), RecvError::closed);
  EXPECT_EQ(std::get<RecvError>(ch->receive_for(5s)), RecvError::closed);
}

TEST(ManualClock, SleepsAdvanceAndAreRecorded) {
  ManualClock clock;
  const auto t0 = clock.now();
  clock.sleep_for(250ms);
  clock.advance(1s);
  EXPECT_EQ(clock.now() - t0, 1250ms);
  ASSERT_EQ(clock.sleeps().size(), 1u);
  EXPECT_EQ(clock.sleeps()[0], 250ms);
}

// A pause runs on its clock's time and ends early, false, on a stop asked for before or during it.
TEST(PauseUntil, RunsOnItsClockAndEndsOnAStop) {
  ManualClock manual;
  const auto t0 = manual.now();
  EXPECT_TRUE(pause_until(manual, {}, t0 + 5s));
  EXPECT_GE(manual.now() - t0, 5s);
  EXPECT_TRUE(pause_until(manual, {}, t0));  // a time already past

  std::stop_source asked;
  asked.request_stop();
  const auto t1 = manual.now();
  EXPECT_FALSE(pause_until(manual, asked.get_token(), t1 + 5s));
  EXPECT_EQ(manual.now(), t1);

  // On the real clock, a stop from another thread wakes a wait far longer than the test.
  std::stop_source later;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    later.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(pause_until(steady_clock(), later.get_token(), start + 1h));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

// A thread waiting in a loop on its own condition, the way a parked worker does, ends when its
// condition is set or when the clock reaches its time. The condition is set without a
// notification: the same as one that came while the waiter was between two of the clock's waits.
TEST(SteppedClock, AWaiterSeesItsConditionOrItsTime) {
  for (const bool by_condition : {true, false}) {
    SteppedClock clock;
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
    std::atomic<bool> done{false};
    const auto until = clock.now() + 60s;
    std::jthread waiter([&] {
      std::unique_lock lock(m);
      while (!woken && clock.now() < until) clock.wait_for(lock, cv, until - clock.now());
      done.store(true);
    });
    ASSERT_TRUE(clock.wait_for_sleeper_until(until)) << by_condition;
    if (by_condition) {
      std::lock_guard lock(m);
      woken = true;
    } else {
      clock.advance(60s);
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(done.load()) << by_condition;
    if (!done.load()) clock.advance(60s);  // lets the waiter end
    waiter.join();
    EXPECT_EQ(clock.sleepers(), 0u);
  }
}

}  // namespace
}  // namespace vireth::runtime

// Tests of the pools, timers, the main-thread loop, channels and the manual clock.
#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"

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
    std::this_thread::sleep_for(20ms);
    ch->send(5);
    std::this_thread::sleep_for(20ms);
    ch->close();
  });
  EXPECT_EQ(std::get<int>(ch->receive_for(5s)), 5);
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

}  // namespace
}  // namespace vireth::runtime

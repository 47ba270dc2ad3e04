// The abort flag, the paced wait and the decode pace monitor.
#include "audio/engine_abort/engine_abort.h"

#include <gtest/gtest.h>

#include <thread>

#include "audio/engine_abort/flat_wait.h"
#include "audio/audio_manager/replay_pace.h"

namespace vireth::engine_abort {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(AbortFlag, InstalledPerThreadAndKeptAlive) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<std::atomic<bool>> watch = flag;
  set_thread_abort_flag(flag);
  flag.reset();
  ASSERT_FALSE(watch.expired()) << "the thread's slot keeps the flag";
  EXPECT_EQ(abort_flag_callback(thread_abort_flag().get()), 0);
  thread_abort_flag()->store(true);
  EXPECT_EQ(abort_flag_callback(thread_abort_flag().get()), 1);
  std::thread([] { EXPECT_EQ(thread_abort_flag(), nullptr); }).join();
  set_thread_abort_flag(nullptr);
  EXPECT_TRUE(watch.expired());
}

TEST(PacedWait, TargetsAndAbort) {
  EXPECT_NEAR(paced_target_seconds(128000, 1.0, 2.16, 1.0), 1.0, 1e-9);
  EXPECT_NEAR(paced_target_seconds(313600, 1.0, 2.16, 1.0), 2.16, 1e-9);
  EXPECT_NEAR(paced_target_seconds(313600, 1.0, 2.16, 0.5), 1.08, 1e-9);
  EXPECT_EQ(paced_target_seconds(0, 1.0, 0.5, 1.0), 1.0) << "a negative slope counts as 0";

  audio::set_paced_replay_config(std::nullopt);
  auto t0 = Clock::now();
  EXPECT_TRUE(paced_wait(16000 * 600, t0).has_value());
  EXPECT_LT(Clock::now() - t0, 50ms) << "without a configuration the wait returns at once";

  audio::PacedReplayConfig config;
  config.short_s = 0.2;
  config.long_s = 0.2;
  audio::set_paced_replay_config(config);
  t0 = Clock::now();
  EXPECT_TRUE(paced_wait(128000, t0).has_value());
  EXPECT_GE(Clock::now() - t0, 200ms);

  config.short_s = 30.0;
  config.long_s = 30.0;
  audio::set_paced_replay_config(config);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  set_thread_abort_flag(flag);
  std::jthread setter([flag] {
    std::this_thread::sleep_for(50ms);
    flag->store(true);
  });
  t0 = Clock::now();
  auto waited = paced_wait(128000, t0);
  EXPECT_LT(Clock::now() - t0, 1s);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error(), "aborted (paced replay)");
  set_thread_abort_flag(nullptr);
  audio::set_paced_replay_config(std::nullopt);
}

TEST(DecodePaceMonitor, ThrottlesOnceAfterTwoSlowDecodes) {
  struct Case {
    const char* name;
    std::vector<double> ratios;
    std::uint32_t threads;
    PiecesMode pieces;
    std::size_t throttle_at;  // 0: never
    ThrottleOrders orders;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"two slow decodes after the first", {1.0, 1.5, 1.5}, 4, PiecesMode::On, 3, {3, true, true},
       "throttled (2 decodes running 33% below normal speed, decoding 30% of the time): pieces, re-decodes off, 3 "
       "thread(s)"},
      {"a normal decode resets the streak", {1.0, 1.5, 1.2, 1.5}, 4, PiecesMode::On, 0, {}, ""},
      {"one thread", {1.0, 2.0, 2.0}, 1, PiecesMode::Off, 3, {std::nullopt, true, true},
       "throttled (2 decodes running 50% below normal speed, decoding 30% of the time): re-decodes off, threads "
       "unchanged (1)"},
      {"pieces not used", {1.0, 1.5, 1.5, 1.5}, 2, PiecesMode::NotUsed, 3, {1, false, true}, ""},
  };
  decode_config::DecodeCost cost;
  cost.short_s = 1.0;
  cost.long_s = 1.0;  // a flat prediction of 1 s per decode
  for (const auto& c : cases) {
    double decoded = 0;
    // Decoding takes 30 % of the session's time.
    DecodePaceMonitor monitor(std::nullopt, cost, c.threads, c.pieces,
                              [&decoded]() -> std::optional<double> { return decoded / 0.3; });
    for (std::size_t i = 0; i < c.ratios.size(); ++i) {
      decoded += c.ratios[i];
      const auto orders = monitor.record_decode_time(10.0, c.ratios[i]);
      if (c.throttle_at && i + 1 >= c.throttle_at) {
        EXPECT_EQ(orders, c.orders) << c.name << " decode " << i + 1;
      } else {
        EXPECT_EQ(orders, ThrottleOrders{}) << c.name << " decode " << i + 1;
      }
    }
    const auto notes = monitor.notes();
    EXPECT_EQ(notes.size(), c.throttle_at ? 1u : 0u) << c.name;
    if (!c.note.empty() && !notes.empty()) {
      EXPECT_EQ(notes[0], c.note) << c.name;
    }
  }
  DecodePaceMonitor unknown(std::nullopt, std::nullopt, 4, PiecesMode::On, [] { return 100.0; });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(unknown.record_decode_time(10.0, 50.0), ThrottleOrders{});
}

}  // namespace
}  // namespace vireth::engine_abort

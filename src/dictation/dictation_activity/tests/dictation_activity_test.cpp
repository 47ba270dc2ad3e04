// Tests of the counted activity assertion over the simulated computer's activity service.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dictation/dictation_activity/dictation_activity.h"
#include "core/logging/log.h"
#include "platform/sim.h"

namespace vireth::app_nap {
namespace {

class AppNapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_activity_service(&sim.platform().activity());
    ASSERT_EQ(app_nap_holders(), 0u);
  }
  void TearDown() override { EXPECT_EQ(app_nap_holders(), 0u) << "a test left a hold behind"; }

  std::size_t lines(std::string_view message) const {
    std::size_t n = 0;
    for (const auto& r : capture.records(kLogTarget)) n += r.message == message;
    return n;
  }

  platform::SimPlatform sim;
  log::Capture capture;
};

TEST_F(AppNapTest, OverlappingDictationsShareOneActivity) {
  hold_off_app_nap();
  begin_dictation_activity();
  hold_off_app_nap();
  begin_dictation_activity();
  allow_app_nap(true);
  EXPECT_EQ(lines("App Nap: allowed again"), 0u);
  allow_app_nap(true);
  const auto activities = sim.state().session->activities();
  ASSERT_EQ(activities.size(), 1u);
  EXPECT_EQ(activities[0].options, 0xEFFFFFu);
  EXPECT_EQ(activities[0].reason, "Recording or transcribing a dictation");
  EXPECT_TRUE(activities[0].ended);
  EXPECT_EQ(lines("App Nap: held off"), 1u);
  EXPECT_EQ(lines("App Nap: allowed again"), 1u);
  EXPECT_EQ(dictation_activity().count, 0u);

  hold_off_app_nap();  // a later dictation opens a fresh activity
  allow_app_nap(true);
  EXPECT_EQ(sim.state().session->activities().size(), 2u);
}

TEST_F(AppNapTest, UnmatchedAllowChangesNothingButTheEndTime) {
  allow_app_nap(false);
  EXPECT_EQ(app_nap_holders(), 0u);
  EXPECT_TRUE(capture.records(kLogTarget).empty());

  const auto before = std::chrono::steady_clock::now();
  allow_app_nap(true);
  const auto record = dictation_activity();
  EXPECT_EQ(record.count, 0u);
  ASSERT_TRUE(record.last_end.has_value());
  EXPECT_GE(*record.last_end, before);
  EXPECT_TRUE(sim.state().session->activities().empty());
}

TEST_F(AppNapTest, SpeedTestHoldsWithoutTouchingDictationActivity) {
  begin_dictation_activity();
  const auto before = dictation_activity();
  {
    AppNapGuard guard(false);
    EXPECT_EQ(app_nap_holders(), 1u);
  }
  const auto after = dictation_activity();
  EXPECT_EQ(after.count, before.count);
  EXPECT_EQ(after.last_end, before.last_end);
  EXPECT_EQ(lines("App Nap: held off"), 1u);
  EXPECT_EQ(lines("App Nap: allowed again"), 1u);
  allow_app_nap(true);  // ends the period begun above (no holder left: the count stays 0)
  EXPECT_EQ(dictation_activity().count, 0u);
}

TEST_F(AppNapTest, GuardsLetGoExactlyOnce) {
  std::vector<AppNapGuard> filed;
  filed.emplace_back(true);
  AppNapGuard moved = std::move(filed.back());
  filed.clear();  // the moved-from guard holds nothing
  EXPECT_EQ(app_nap_holders(), 1u);
  moved.release();
  moved.release();
  EXPECT_EQ(app_nap_holders(), 0u);

  AppNapGuard replaced(true);
  replaced = AppNapGuard(true);  // the guard it replaces is released
  EXPECT_EQ(app_nap_holders(), 1u);
}

TEST_F(AppNapTest, ManyThreadsOneActivityAtATime) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        hold_off_app_nap();
        allow_app_nap(false);
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto activities = sim.state().session->activities();
  for (const auto& a : activities) EXPECT_TRUE(a.ended);
  EXPECT_EQ(lines("App Nap: held off"), activities.size());
  EXPECT_EQ(lines("App Nap: allowed again"), activities.size());
}

}  // namespace
}  // namespace vireth::app_nap

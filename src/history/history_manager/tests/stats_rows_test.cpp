// Statistics rows, word counts, titles, local days and streaks under several time zones.
#include <gtest/gtest.h>

#include <ctime>

#include "core/logging/log.h"
#include "history/history_manager/local_time.h"
#include "history/history_manager/log_target.h"
#include "history/history_manager/stats_rows.h"
#include "test_support.h"

namespace vireth::history::testing {
namespace {

constexpr const char* kZones[] = {"UTC", "America/New_York", "Asia/Kolkata", "Pacific/Auckland"};

// Unix seconds of a local wall-clock time in the zone in force.
TEST(WordCount, CountsThePostProcessedTextWhenItIsNotEmpty) {
  EXPECT_EQ(entry_word_count("a b c", std::string("x y")), 2u);
  EXPECT_EQ(entry_word_count("a b c", std::string("")), 3u);  // an empty edit counts the transcript
  EXPECT_EQ(entry_word_count("a b c", std::nullopt), 3u);
}

TEST(Title, FormatsLocalTimeWithPaddedDayAndHour) {
  ScopedTz tz("America/New_York");
  EXPECT_EQ(format_entry_title(local_time(2026, 3, 5, 9, 7)), "March  5, 2026 -  9:07AM");
  EXPECT_EQ(format_entry_title(local_time(2026, 12, 17, 0, 30)), "December 17, 2026 - 12:30AM");
  EXPECT_EQ(format_entry_title(local_time(2026, 7, 4, 23, 59)), "July  4, 2026 - 11:59PM");
  EXPECT_EQ(format_entry_title(INT64_MAX), "Recording 9223372036854775807");
}

TEST(Streak, CountsBackFromTodayOrYesterday) {
  const DayNumber today = 20000;
  struct Case {
    std::vector<DayNumber> days;
    std::uint32_t streak;
  } cases[] = {{{}, 0},
               {{today - 1, today - 2, today - 3}, 3},
               {{today, today - 1}, 2},
               {{today - 2}, 0},
               {{today, today - 2, today - 3}, 1},
               {{today - 1, today - 3}, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(count_streak_days(DaySet(c.days.begin(), c.days.end()), today), c.streak);
  }
  EXPECT_EQ(count_streak_days({first_representable_day()}, first_representable_day()), 1u);
  EXPECT_EQ(count_streak_days({}, first_representable_day()), 0u);
}

class StatsRows : public HistoryFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(manager->init_database().has_value()); }
  void add_stats(std::int64_t id, std::int64_t ts, bool scratched = false) {
    exec("INSERT INTO dictation_stats_log (history_entry_id, timestamp, word_count, scratched) VALUES (" +
         std::to_string(id) + ", " + std::to_string(ts) + ", 1, " + (scratched ? "1" : "0") + ")");
  }
};

TEST_F(StatsRows, SecondWriteChangesOnlyWordsAndMode) {
  auto c = db();
  ASSERT_TRUE(write_stats_row(c.get(), {7, 100, "a b c", std::nullopt, 4000, std::string("m1"), 50, 3000}).has_value());
  exec("UPDATE dictation_stats_log SET scratched = 1, checked = 1, output_edited = 1 WHERE history_entry_id = 7");
  ASSERT_TRUE(write_stats_row(c.get(), {7, 999, "a b", std::string("x"), 1, std::string("m2"), 2, 3}).has_value());
  EXPECT_EQ(scalar("SELECT word_count FROM dictation_stats_log WHERE history_entry_id = 7"), 1);
  EXPECT_EQ(scalar("SELECT timestamp + duration_ms + processing_ms + speech_duration_ms FROM dictation_stats_log"),
            100 + 4000 + 50 + 3000);
  EXPECT_EQ(scalar("SELECT scratched + checked + output_edited FROM dictation_stats_log"), 3);
  EXPECT_EQ(scalar("SELECT mode_used = 'm2' FROM dictation_stats_log"), 1);
  ASSERT_TRUE(write_stats_row(c.get(), {7, 1, "", std::string("edited"), {}, {}, {}, {}}).has_value());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dictation_stats_log"), 0);
}

TEST_F(StatsRows, LocalDaysFollowTheTimeZoneAcrossMidnightAndDaylightSaving) {
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone);
    ScopedTz tz(zone);
    exec("DELETE FROM dictation_stats_log");
    // 23:30 and 00:10 the next local day are two days, whatever their UTC dates.
    add_stats(1, local_time(2026, 3, 7, 23, 30));
    add_stats(2, local_time(2026, 3, 8, 0, 10));
    // New York moves its clocks on 8 March 2026, Auckland on 5 April: noon days around both.
    add_stats(3, local_time(2026, 3, 9, 12, 0));
    add_stats(4, local_time(2026, 4, 4, 12, 0));
    add_stats(5, local_time(2026, 4, 5, 12, 0));
    add_stats(6, local_time(2026, 4, 6, 1, 0), true);  // scratched: never a day
    auto c = db();
    auto days = counted_days(c.get());
    ASSERT_TRUE(days.has_value());
    EXPECT_EQ(days->size(), 5u);
    const auto day_of = [](std::int64_t ts) { return local_instant(ts)->day; };
    EXPECT_EQ(count_streak_days(*days, day_of(local_time(2026, 3, 9, 20, 0))), 3u);
    EXPECT_EQ(count_streak_days(*days, day_of(local_time(2026, 3, 10, 23, 59))), 3u);  // at risk, still current
    EXPECT_EQ(count_streak_days(*days, day_of(local_time(2026, 3, 11, 0, 0))), 0u);
    EXPECT_EQ(count_streak_days(*days, day_of(local_time(2026, 4, 6, 8, 0))), 2u);
    EXPECT_EQ(local_instant(local_time(2026, 3, 8, 0, 10))->hour, 0);
  }
}

TEST_F(StatsRows, LaunchUpdateKeepsLongestAndDetectsAReset) {
  ScopedTz tz("America/New_York");
  auto c = db();
  const auto now = local_time(2026, 6, 10, 9, 0);
  // No rows: current 0, longest stays, no reset.
  ASSERT_TRUE(write_streak_meta(c.get(), kLongestStreakKey, 4).has_value());
  ASSERT_TRUE(update_streak_on_launch(c.get(), now).has_value());
  EXPECT_EQ(*read_streak_meta(c.get(), kLongestStreakKey), 4);
  EXPECT_EQ(*read_streak_meta(c.get(), kJustResetKey), 0);
  // Five days ending yesterday: current 5, longest 5.
  for (int d = 1; d <= 5; ++d) add_stats(d, local_time(2026, 6, 10 - d, 22, 0));
  ASSERT_TRUE(update_streak_on_launch(c.get(), now).has_value());
  EXPECT_EQ(*read_streak_meta(c.get(), kLongestStreakKey), 5);
  EXPECT_EQ(*read_streak_meta(c.get(), kLastKnownStreakKey), 5);
  // Two days later nothing new: the reset is seen once.
  log::Capture capture;
  ASSERT_TRUE(update_streak_on_launch(c.get(), now + 2 * 86400).has_value());
  EXPECT_EQ(*read_streak_meta(c.get(), kJustResetKey), 1);
  EXPECT_EQ(*read_streak_meta(c.get(), kLastKnownStreakKey), 0);
  EXPECT_TRUE(capture.contains(log::Level::debug, kLogTarget, "Streak reset detected on launch (was 5, now 0)"));
  ASSERT_TRUE(update_streak_on_launch(c.get(), now + 3 * 86400).has_value());
  EXPECT_EQ(*read_streak_meta(c.get(), kJustResetKey), 0);
  EXPECT_EQ(*read_streak_meta(c.get(), kLongestStreakKey), 5);
}

}  // namespace
}  // namespace vireth::history::testing

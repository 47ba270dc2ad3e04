// Dictation statistics and the weekly recap on fixture histories under three time zones.
#include <gtest/gtest.h>

#include <ctime>

#include "history/history_manager/local_time.h"
#include "history/history_manager/statistics.h"
#include "history/history_manager/stats_rows.h"
#include "test_support.h"

namespace vireth::history::testing {
namespace {

class Statistics : public HistoryFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(manager->init_database().has_value()); }
  void row(std::int64_t ts, std::int64_t words, const char* duration = "NULL", const char* speech = "NULL",
           bool scratched = false) {
    exec("INSERT INTO dictation_stats_log (history_entry_id, timestamp, word_count, duration_ms, speech_duration_ms, "
         "scratched) VALUES (" + std::to_string(++next_id_) + ", " + std::to_string(ts) + ", " + std::to_string(words) +
         ", " + duration + ", " + speech + ", " + (scratched ? "1" : "0") + ")");
  }
  DictationStats stats(std::int64_t now) {
    auto c = db();
    auto s = compute_dictation_stats(c.get(), now);
    EXPECT_TRUE(s.has_value()) << s.error();
    return *s;
  }
  WeeklyRecapStats recap(std::int64_t now) {
    auto c = db();
    auto r = compute_weekly_recap(c.get(), now);
    EXPECT_TRUE(r.has_value()) << r.error();
    return *r;
  }

 private:
  std::int64_t next_id_ = 0;
};

TEST_F(Statistics, EmptyTable) {
  exec("INSERT OR REPLACE INTO streak_meta (key, value) VALUES ('longest_streak', 6)");
  const auto s = stats(unix_now());
  EXPECT_EQ(s.words_all_time, 0u);
  EXPECT_EQ(s.hourly_word_distribution, (std::array<std::uint32_t, 24>{}));
  EXPECT_EQ(s.current_streak_days, 0u);
  EXPECT_FALSE(s.is_at_risk);
  EXPECT_FALSE(s.most_productive_hour.has_value());
  EXPECT_FALSE(s.has_enough_data_for_peak_hour);
  EXPECT_EQ(s.total_sessions, 0u);
  EXPECT_EQ(s.peak_hour_min_words, 300u);
  EXPECT_EQ(s.stats_window_days, 30u);
  EXPECT_EQ(s.longest_streak_days, 6u);
  const auto j = to_json(s);
  EXPECT_EQ(j["hourly_word_distribution"].size(), 24u);
  EXPECT_TRUE(j["most_productive_hour"].is_null());
  EXPECT_EQ(j.begin().key(), "words_today");
}

TEST_F(Statistics, WindowsDaysStreaksAndTimedTotalsUnderThreeZones) {
  for (const char* zone : {"America/New_York", "Asia/Kolkata", "Pacific/Auckland"}) {
    SCOPED_TRACE(zone);
    ScopedTz tz(zone);
    exec("DELETE FROM dictation_stats_log; DELETE FROM streak_meta;");
    // Now: 10:00 on 9 March 2026, the day after New York's clocks moved forward.
    const auto now = local_time(2026, 3, 9, 10, 0);
    row(local_time(2026, 3, 8, 23, 30), 100, "4000", "NULL");  // yesterday late: streak still current
    row(local_time(2026, 3, 7, 0, 10), 50, "NULL", "3000");     // two days ago, just after midnight
    row(local_time(2026, 3, 8, 2, 30) - 3600 * 3, 7, "NULL", "NULL", true);  // scratched: nowhere
    row(local_time(2026, 3, 3, 10, 0), 10);    // in the week
    row(local_time(2026, 3, 1, 10, 0), 1000);  // eight days back: in the 30-day window, not the week
    row(local_time(2026, 2, 8, 10, 0), 20);    // 29 days back: month and hours
    row(local_time(2026, 2, 6, 10, 0), -7);    // out of the month; a negative count is 0 words
    exec("INSERT INTO streak_meta (key, value) VALUES ('longest_streak', 1), ('just_reset', 1)");
    const auto s = stats(now);
    EXPECT_EQ(s.words_today, 0u);
    EXPECT_EQ(s.words_this_week, 160u);
    EXPECT_EQ(s.words_this_month, 1180u);
    EXPECT_EQ(s.words_all_time, 1180u);
    EXPECT_EQ(s.total_sessions, 6u);
    EXPECT_EQ(s.current_streak_days, 2u);
    EXPECT_TRUE(s.is_at_risk);
    EXPECT_TRUE(s.just_reset);
    EXPECT_EQ(s.longest_streak_days, 2u);
    EXPECT_EQ(*read_streak_meta(db().get(), kLongestStreakKey), 2);
    EXPECT_EQ(s.hourly_word_distribution[23], 100u);
    EXPECT_EQ(s.hourly_word_distribution[0], 50u);
    EXPECT_EQ(s.hourly_word_distribution[10], 1030u);
    EXPECT_EQ(s.lifetime_words_timed, 150u);
    EXPECT_EQ(s.lifetime_spoken_ms, 7000u);
    EXPECT_TRUE(s.has_enough_data_for_peak_hour);
    EXPECT_EQ(s.most_productive_hour, 10u);
    // A dictation today ends the risk and lengthens the streak.
    row(local_time(2026, 3, 9, 0, 5), 5);
    const auto later = stats(now);
    EXPECT_EQ(later.words_today, 5u);
    EXPECT_EQ(later.current_streak_days, 3u);
    EXPECT_FALSE(later.is_at_risk);
  }
}

TEST_F(Statistics, PeakHourNeedsEnoughWordsAndAClearLead) {
  ScopedTz tz("Asia/Kolkata");
  const auto now = local_time(2026, 5, 20, 23, 0);
  struct Case {
    std::uint32_t at9;
    std::uint32_t at14;
    std::uint32_t at20;
    std::optional<std::uint32_t> peak;
    bool enough;
  } cases[] = {
      {200, 160, 0, 9, true},            // lead 40 and 25 % more
      {200, 161, 0, std::nullopt, true},  // lead 39
      {400, 350, 0, std::nullopt, true},  // lead 50 but under 15 % more
      {200, 200, 0, std::nullopt, true},  // tie
      {150, 100, 49, std::nullopt, false},  // 299 words
      {150, 100, 50, 9, true},            // 300 words
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at9 * 1000 + c.at14);
    exec("DELETE FROM dictation_stats_log");
    row(local_time(2026, 5, 18, 9, 15), c.at9);
    row(local_time(2026, 5, 18, 14, 15), c.at14);
    row(local_time(2026, 5, 18, 20, 15), c.at20);
    const auto s = stats(now);
    EXPECT_EQ(s.has_enough_data_for_peak_hour, c.enough);
    EXPECT_EQ(s.most_productive_hour, c.peak);
  }
}

TEST_F(Statistics, WeeklyRecap) {
  const auto now = unix_now();
  struct Row {
    std::int64_t age;
    std::int64_t words;
    const char* duration;
    const char* speech;
  };
  struct Case {
    std::vector<Row> rows;
    std::uint32_t words;
    double spoken;
    double typing;
    std::optional<double> multiplier;
    std::optional<double> given_back;
    bool measured;
  } cases[] = {
      {{}, 0, 0.0, 0.0, std::nullopt, std::nullopt, true},
      {{{10, 1200, "NULL", "360000"}}, 1200, 6.0, 30.0, 5.0, 24.0, true},
      {{{10, 499, "NULL", "1000"}}, 499, 1000 / 60000.0, 12.475, std::nullopt, std::nullopt, true},
      {{{10, 500, "NULL", "120000"}}, 500, 2.0, 12.5, 6.3, 10.5, true},
      {{{10, 600, "NULL", "1200000"}}, 600, 20.0, 15.0, std::nullopt, std::nullopt, true},
      {{{10, 900, "NULL", "NULL"}, {10, 40, "60000", "NULL"}}, 40, 1.0, 1.0, std::nullopt, std::nullopt, false},
      {{{604800, 40, "NULL", "60000"}, {604801, 999, "NULL", "60000"}}, 40, 1.0, 1.0, std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    exec("DELETE FROM dictation_stats_log");
    for (const auto& r : c.rows) row(now - r.age, r.words, r.duration, r.speech);
    const auto got = recap(now);
    EXPECT_EQ(got.words_dictated, c.words);
    EXPECT_DOUBLE_EQ(got.minutes_spoken, c.spoken);
    EXPECT_DOUBLE_EQ(got.minutes_typing_estimate, c.typing);
    EXPECT_EQ(got.multiplier, c.multiplier);
    EXPECT_EQ(got.minutes_given_back, c.given_back);
    EXPECT_EQ(got.all_sessions_speech_measured, c.measured);
  }
  EXPECT_EQ(to_json(recap(now)).dump(),
            R"({"words_dictated":40,"minutes_spoken":1.0,"minutes_typing_estimate":1.0,"multiplier":null,)"
            R"("minutes_given_back":null,"all_sessions_speech_measured":true})");
}

}  // namespace
}  // namespace vireth::history::testing

// Dictation statistics and the weekly recap.
#include "history/history_manager/statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "history/history_manager/local_time.h"
#include "history/history_manager/stats_rows.h"

namespace vireth::history {
namespace {

constexpr std::int64_t kWeekSeconds = 604800;
constexpr std::int64_t kMonthSeconds = 2592000;

std::uint32_t add_words(std::uint32_t sum, std::uint32_t words) {
  return sum > UINT32_MAX - words ? UINT32_MAX : sum + words;
}

std::uint32_t row_words(std::int64_t word_count) {
  if (word_count < 0) return 0;
  return static_cast<std::uint32_t>(word_count);  // used as an unsigned 32-bit number
}

struct TimedRow {
  std::uint32_t words;
  std::int64_t spoken_ms;
  bool speech_measured;
};

// Rows with a measured duration, from `since` on when given.
Result<std::vector<TimedRow>> timed_rows(sqlite3* db, std::optional<std::int64_t> since) {
  std::string sql = "SELECT word_count, duration_ms, speech_duration_ms FROM dictation_stats_log\n";
  sql += since ? "WHERE scratched = 0 AND timestamp >= ?1\nAND COALESCE(speech_duration_ms, duration_ms) IS NOT NULL"
               : "WHERE scratched = 0 AND COALESCE(speech_duration_ms, duration_ms) IS NOT NULL";
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<Value> values;
  if (since) values.emplace_back(*since);
  if (auto bound = stmt->bind(values); !bound) return std::unexpected(bound.error());
  std::vector<TimedRow> rows;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return rows;
    auto words = stmt->integer("word_count");
    auto duration = stmt->optional_integer("duration_ms");
    auto speech = stmt->optional_integer("speech_duration_ms");
    if (!words) return std::unexpected(words.error());
    if (!duration) return std::unexpected(duration.error());
    if (!speech) return std::unexpected(speech.error());
    const std::int64_t spoken = speech->has_value() ? **speech : duration->value_or(0);
    rows.push_back({row_words(*words), std::max<std::int64_t>(spoken, 0), speech->has_value()});
  }
}

std::optional<std::uint32_t> peak_hour(const std::array<std::uint32_t, 24>& buckets) {
  std::size_t best = 0;
  for (std::size_t h = 1; h < 24; ++h) {
    if (buckets[h] > buckets[best]) best = h;
  }
  std::uint32_t runner_up = 0;
  for (std::size_t h = 0; h < 24; ++h) {
    if (h != best) runner_up = std::max(runner_up, buckets[h]);
  }
  const std::uint64_t top = buckets[best];
  if (top > runner_up && top - runner_up > 39 && top * 100 >= std::uint64_t{runner_up} * 115) {
    return static_cast<std::uint32_t>(best);
  }
  return std::nullopt;
}

}  // namespace

Result<DictationStats> compute_dictation_stats(sqlite3* db, std::int64_t now) {
  DictationStats stats;
  stats.peak_hour_min_words = kPeakHourMinWords;
  stats.stats_window_days = kStatsWindowDays;
  auto timed = timed_rows(db, std::nullopt);
  if (!timed) return std::unexpected(timed.error());
  for (const auto& row : *timed) {
    stats.lifetime_words_timed = add_words(stats.lifetime_words_timed, row.words);
    const auto ms = static_cast<std::uint64_t>(row.spoken_ms);
    stats.lifetime_spoken_ms = stats.lifetime_spoken_ms > UINT64_MAX - ms ? UINT64_MAX : stats.lifetime_spoken_ms + ms;
  }

  const auto today = local_instant(now);
  const std::int64_t week_start = now - kWeekSeconds;
  const std::int64_t month_start = now - kMonthSeconds;
  auto stmt = Statement::prepare(db, "SELECT timestamp, word_count FROM dictation_stats_log WHERE scratched = 0");
  if (!stmt) return std::unexpected(stmt.error());
  DaySet days;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto ts = stmt->integer("timestamp");
    auto count = stmt->integer("word_count");
    if (!ts) return std::unexpected(ts.error());
    if (!count) return std::unexpected(count.error());
    if (!utc_date_representable(*ts)) continue;
    // An instant that leaves the date range once moved to local time counts in no local figure.
    const auto local = local_instant(*ts);
    const auto words = row_words(*count);
    stats.words_all_time = add_words(stats.words_all_time, words);
    if (*ts >= week_start) stats.words_this_week = add_words(stats.words_this_week, words);
    if (*ts >= month_start) stats.words_this_month = add_words(stats.words_this_month, words);
    if (local && today && local->day == today->day) stats.words_today = add_words(stats.words_today, words);
    if (local) days.insert(local->day);
    if (stats.total_sessions < UINT32_MAX) ++stats.total_sessions;
    if (local && *ts >= month_start) {
      auto& bucket = stats.hourly_word_distribution[static_cast<std::size_t>(local->hour)];
      bucket = add_words(bucket, words);
    }
  }
  stmt->reset();  // the read ends before streak_meta is written

  stats.current_streak_days = today ? count_streak_days(days, today->day) : 0;
  stats.is_at_risk = stats.current_streak_days > 0 && today && !days.contains(today->day);
  auto longest = read_streak_meta(db, kLongestStreakKey);
  if (!longest) return std::unexpected(longest.error());
  const std::int64_t kept = std::max<std::int64_t>(*longest, stats.current_streak_days);
  if (auto written = write_streak_meta(db, kLongestStreakKey, kept); !written) return std::unexpected(written.error());
  stats.longest_streak_days = static_cast<std::uint32_t>(std::clamp<std::int64_t>(kept, 0, UINT32_MAX));
  auto just_reset = read_streak_meta(db, kJustResetKey);
  if (!just_reset) return std::unexpected(just_reset.error());
  stats.just_reset = *just_reset != 0;
  stats.has_enough_data_for_peak_hour = stats.words_this_month >= kPeakHourMinWords;
  if (stats.has_enough_data_for_peak_hour) stats.most_productive_hour = peak_hour(stats.hourly_word_distribution);
  return stats;
}

Result<WeeklyRecapStats> compute_weekly_recap(sqlite3* db, std::int64_t now) {
  auto rows = timed_rows(db, now - kWeekSeconds);
  if (!rows) return std::unexpected(rows.error());
  WeeklyRecapStats recap;
  std::int64_t spoken_ms = 0;
  for (const auto& row : *rows) {
    recap.words_dictated = add_words(recap.words_dictated, row.words);
    spoken_ms = spoken_ms > std::numeric_limits<std::int64_t>::max() - row.spoken_ms
                    ? std::numeric_limits<std::int64_t>::max()
                    : spoken_ms + row.spoken_ms;
    if (!row.speech_measured) recap.all_sessions_speech_measured = false;
  }
  recap.minutes_spoken = static_cast<double>(spoken_ms) / 60000.0;
  recap.minutes_typing_estimate = static_cast<double>(recap.words_dictated) / 40.0;
  if (recap.words_dictated >= 500 && recap.minutes_spoken > 0 && recap.minutes_typing_estimate >= recap.minutes_spoken) {
    recap.multiplier = std::round(recap.minutes_typing_estimate / recap.minutes_spoken * 10.0) / 10.0;
    recap.minutes_given_back = recap.minutes_typing_estimate - recap.minutes_spoken;
  }
  return recap;
}

Result<DictationStats> get_dictation_stats(const std::filesystem::path& db_path) {
  auto db = open_connection(db_path);
  if (!db) return std::unexpected(db.error());
  return compute_dictation_stats(db->get(), unix_now());
}

Result<WeeklyRecapStats> get_weekly_recap_stats(const std::filesystem::path& db_path) {
  auto db = open_connection(db_path);
  if (!db) return std::unexpected(db.error());
  return compute_weekly_recap(db->get(), unix_now());
}

}  // namespace vireth::history

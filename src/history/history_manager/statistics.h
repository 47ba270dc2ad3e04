// The dictation statistics (words by window, streaks, the at-risk state, the peak hour) and the
// weekly recap, computed from the statistics rows each time a page asks.
#pragma once

#include <cstdint>
#include <filesystem>

#include "history/history_manager/records.h"
#include "history/history_manager/sql.h"

namespace vireth::history {

inline constexpr std::uint32_t kPeakHourMinWords = 300;
inline constexpr std::uint32_t kStatsWindowDays = 30;

// `now` is the current Unix time; the longest streak stored is raised when the current is longer.
Result<DictationStats> compute_dictation_stats(sqlite3* db, std::int64_t now);
Result<WeeklyRecapStats> compute_weekly_recap(sqlite3* db, std::int64_t now);

Result<DictationStats> get_dictation_stats(const std::filesystem::path& db_path);
Result<WeeklyRecapStats> get_weekly_recap_stats(const std::filesystem::path& db_path);

}  // namespace vireth::history

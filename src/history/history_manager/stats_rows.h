// The statistics row of a counted history entry (dictation_stats_log), the word count, the
// stored streak values (streak_meta), counted local days and the current streak, and the
// streak update run at every launch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "history/history_manager/local_time.h"
#include "history/history_manager/sql.h"

namespace vireth::history {

inline constexpr std::string_view kLongestStreakKey = "longest_streak";
inline constexpr std::string_view kLastKnownStreakKey = "last_known_streak";
inline constexpr std::string_view kJustResetKey = "just_reset";

// The maximal runs of characters other than Unicode White_Space, in order.
std::vector<std::string> split_words(std::string_view text);

// The words of the post-processed text when present and not empty, else of the transcription.
std::uint32_t entry_word_count(std::string_view transcription, const std::optional<std::string>& post_processed);

struct StatsRow {
  std::int64_t entry_id = 0;
  std::int64_t timestamp = 0;
  std::string transcription_text;
  std::optional<std::string> post_processed_text;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::string> mode_id;
  std::optional<std::int64_t> processing_ms;
  std::optional<std::int64_t> speech_duration_ms;
};

// Writes (or for an empty transcription deletes) the entry's statistics row. An existing row
// keeps its timestamp, durations and flags; only word_count and mode_used change.
Status write_stats_row(sqlite3* db, const StatsRow& row);

Result<std::int64_t> read_streak_meta(sqlite3* db, std::string_view key);
Status write_streak_meta(sqlite3* db, std::string_view key, std::int64_t value);

using DaySet = std::unordered_set<DayNumber>;

// The local days of the statistics rows with scratched = 0.
Result<DaySet> counted_days(sqlite3* db);

// Days counted back from today (or from yesterday when today has none).
std::uint32_t count_streak_days(const DaySet& days, DayNumber today);

// Brings longest_streak, just_reset and last_known_streak up to date for `now`.
Status update_streak_on_launch(sqlite3* db, std::int64_t now);

}  // namespace vireth::history

// Statistics rows, word counts and streak bookkeeping.
#include "history/history_manager/stats_rows.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/logging/log.h"
#include "history/history_manager/log_target.h"
#include "text/utf8_chars.h"

namespace vireth::history {

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t begin = i;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(i - begin)));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::uint32_t entry_word_count(std::string_view transcription, const std::optional<std::string>& post_processed) {
  const std::string_view text = post_processed && !post_processed->empty() ? std::string_view(*post_processed) : transcription;
  return static_cast<std::uint32_t>(std::min<std::size_t>(text::white_space_word_count(text), UINT32_MAX));
}

Status write_stats_row(sqlite3* db, const StatsRow& row) {
  if (row.transcription_text.empty()) {
    return execute(db, "DELETE FROM dictation_stats_log WHERE history_entry_id = ?1", {row.entry_id});
  }
  const auto words = entry_word_count(row.transcription_text, row.post_processed_text);
  return execute(db,
                 "INSERT INTO dictation_stats_log (history_entry_id, timestamp, word_count, duration_ms, mode_used, "
                 "processing_ms, speech_duration_ms)\n"
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
                 "ON CONFLICT(history_entry_id) DO UPDATE SET\n"
                 "word_count = excluded.word_count,\n"
                 "mode_used = excluded.mode_used",
                 {row.entry_id, row.timestamp, static_cast<std::int64_t>(words), optional_integer(row.duration_ms),
                  optional_text(row.mode_id), optional_integer(row.processing_ms),
                  optional_integer(row.speech_duration_ms)});
}

Result<std::int64_t> read_streak_meta(sqlite3* db, std::string_view key) {
  auto stmt = Statement::prepare(db, "SELECT value FROM streak_meta WHERE key = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind({std::string(key)}); !bound) return std::unexpected(bound.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return 0;
  return stmt->integer("value");
}

Status write_streak_meta(sqlite3* db, std::string_view key, std::int64_t value) {
  return execute(db,
                 "INSERT INTO streak_meta (key, value) VALUES (?1, ?2)\n"
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 {std::string(key), value});
}

Result<DaySet> counted_days(sqlite3* db) {
  auto stmt = Statement::prepare(db, "SELECT timestamp FROM dictation_stats_log WHERE scratched = 0");
  if (!stmt) return std::unexpected(stmt.error());
  DaySet days;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return days;
    auto ts = stmt->integer("timestamp");
    if (!ts) return std::unexpected(ts.error());
    if (const auto local = local_instant(*ts)) days.insert(local->day);
  }
}

std::uint32_t count_streak_days(const DaySet& days, DayNumber today) {
  DayNumber day = today;
  if (!days.contains(day)) {
    if (day <= first_representable_day()) return 0;
    --day;
    if (!days.contains(day)) return 0;
  }
  std::uint32_t count = 0;
  while (days.contains(day)) {
    ++count;
    if (day <= first_representable_day()) break;
    --day;
  }
  return count;
}

Status update_streak_on_launch(sqlite3* db, std::int64_t now) {
  auto days = counted_days(db);
  if (!days) return std::unexpected(days.error());
  const auto today = local_instant(now);
  const std::int64_t current = today ? count_streak_days(*days, today->day) : 0;
  auto longest = read_streak_meta(db, kLongestStreakKey);
  if (!longest) return std::unexpected(longest.error());
  if (auto w = write_streak_meta(db, kLongestStreakKey, std::max(*longest, current)); !w) return w;
  auto last = read_streak_meta(db, kLastKnownStreakKey);
  if (!last) return std::unexpected(last.error());
  const bool just_reset = current == 0 && *last > 0;
  if (auto w = write_streak_meta(db, kJustResetKey, just_reset ? 1 : 0); !w) return w;
  if (auto w = write_streak_meta(db, kLastKnownStreakKey, current); !w) return w;
  if (just_reset) VIRETH_DEBUG(kLogTarget, "Streak reset detected on launch (was {}, now 0)", *last);
  return {};
}

}  // namespace vireth::history

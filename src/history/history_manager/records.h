// The records through which the pages and the rest of the application see the history: one
// row (HistoryEntry), the change notice, a page of rows, the statistics records and a
// crash-recovery recording; their JSON form (keys in field order, absent values as null), the
// mapping of a row to a HistoryEntry, and their descriptions for the command surface.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bridge/type_map.h"
#include "history/history_manager/sql.h"

namespace vireth::history {

using Json = nlohmann::ordered_json;

struct HistoryEntry {
  std::int64_t id = 0;
  std::string file_name;
  std::int64_t timestamp = 0;
  bool saved = false;
  std::string title;
  std::string transcription_text;
  std::optional<std::string> post_processed_text;
  std::optional<std::string> post_process_prompt;
  std::optional<std::string> post_process_prompt_id;
  bool post_process_requested = false;
  bool is_recovered = false;
  std::optional<std::int64_t> audio_cleared_at;
  bool closed_by_user = false;
  bool scratched = false;
  bool edited_by_voice = false;
  std::optional<std::string> before_voice_edit;
  std::optional<std::string> origin;
  std::optional<std::string> request;
  std::optional<std::string> thread;
  std::optional<std::string> subject;
  bool operator==(const HistoryEntry&) const = default;
};

inline constexpr std::string_view HISTORY_ENTRY_COLUMNS =
    "id, file_name, timestamp, saved, title, transcription_text, post_processed_text, post_process_prompt, "
    "post_process_prompt_id, post_process_requested, is_recovered, audio_cleared_at, closed_by_user, scratched, "
    "edited_by_voice, before_voice_edit, origin, request, thread, subject";

// "SELECT <columns> FROM transcription_history WHERE id = ?1".
std::string select_entry_by_id_sql();

// Reads the current row of `stmt` by column name.
Result<HistoryEntry> entry_from_row(const Statement& stmt);
Json to_json(const HistoryEntry& entry);

// The payload of "history-update-payload".
struct HistoryUpdatePayload {
  struct Added { HistoryEntry entry; };
  struct Updated { HistoryEntry entry; };
  struct Deleted { std::int64_t id; };
  struct Toggled { std::int64_t id; };
  std::variant<Added, Updated, Deleted, Toggled> change;
};
inline constexpr std::string_view kHistoryUpdateEvent = "history-update-payload";
Json to_json(const HistoryUpdatePayload& payload);

struct PaginatedHistory {
  std::vector<HistoryEntry> entries;
  bool has_more = false;
};
Json to_json(const PaginatedHistory& page);

struct DictationStats {
  std::uint32_t words_today = 0;
  std::uint32_t words_this_week = 0;
  std::uint32_t words_this_month = 0;
  std::uint32_t words_all_time = 0;
  std::uint32_t current_streak_days = 0;
  std::uint32_t longest_streak_days = 0;
  bool is_at_risk = false;
  bool just_reset = false;
  std::optional<std::uint32_t> most_productive_hour;
  bool has_enough_data_for_peak_hour = false;
  std::array<std::uint32_t, 24> hourly_word_distribution{};
  std::uint32_t lifetime_words_timed = 0;
  std::uint64_t lifetime_spoken_ms = 0;
  std::uint32_t peak_hour_min_words = 0;
  std::uint32_t stats_window_days = 0;
  std::uint32_t total_sessions = 0;
};
Json to_json(const DictationStats& stats);

struct WeeklyRecapStats {
  std::uint32_t words_dictated = 0;
  double minutes_spoken = 0;
  double minutes_typing_estimate = 0;
  std::optional<double> multiplier;
  std::optional<double> minutes_given_back;
  bool all_sessions_speech_measured = true;
};
Json to_json(const WeeklyRecapStats& recap);

struct RecoverySession {
  std::string session_id;
  std::int64_t modified_at = 0;
  std::uint64_t file_size_bytes = 0;
};
Json to_json(const RecoverySession& session);

// One record description with its fields in order (registered once).
commands::FieldEntry record_field(std::string name, commands::TypeExpr type, std::string doc = {});
commands::TypeExpr describe_record(commands::TypeMap& map, std::string_view name, std::string doc,
                                   std::string_view source,
                                   const std::function<std::vector<commands::FieldEntry>(commands::TypeMap&)>& fields);

// The descriptions for the command surface's type map; each returns the reference to its type.
commands::TypeExpr describe_history_entry(commands::TypeMap& map);
commands::TypeExpr describe_history_update_payload(commands::TypeMap& map);
commands::TypeExpr describe_paginated_history(commands::TypeMap& map);
commands::TypeExpr describe_dictation_stats(commands::TypeMap& map);
commands::TypeExpr describe_weekly_recap_stats(commands::TypeMap& map);
commands::TypeExpr describe_recovery_session(commands::TypeMap& map);

}  // namespace vireth::history

// The history manager: the paths of the history database, its recordings and recovery folders,
// the start-up initialisation (backup, legacy conversion, migrations, statistics backfill,
// streak update, legacy renames), and the writes of history rows with their change notices.
//
// Shared by every thread; it holds no lock and no open connection: each operation opens its
// own connection and SQLite's file locking orders concurrent writers. The settings store and
// the event bus must outlive the manager.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "learning/dictionary/dictionary.h"
#include "core/events/events.h"
#include "history/history_manager/records.h"
#include "history/history_manager/sql.h"
#include "history/history_manager/stats_rows.h"
#include "core/settings/store.h"

namespace vireth::history {

struct HistoryPaths {
  std::filesystem::path database;    // "history.db"
  std::filesystem::path recordings;  // "recordings"
  std::filesystem::path recovery;    // "recovery"
};

// A finished dictation as the pipeline hands it over.
struct DictationToSave {
  std::string file_name;
  std::string transcription_text;
  bool post_process_requested = false;
  std::optional<std::string> post_processed_text;
  std::optional<std::string> post_process_prompt;
  std::optional<std::string> post_process_prompt_id;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::int64_t> processing_ms;
  std::optional<std::int64_t> speech_duration_ms;
};

using dictionary::AppliedChange;

inline constexpr std::string_view kNoRowsError = "Query returned no rows";

class HistoryManager {
 public:
  HistoryManager(HistoryPaths paths, settings::SettingsStore& settings, events::EventBus& events)
      : paths_(std::move(paths)), settings_(settings), events_(events) {}
  HistoryManager(const HistoryManager&) = delete;
  HistoryManager& operator=(const HistoryManager&) = delete;

  const HistoryPaths& paths() const { return paths_; }
  settings::SettingsStore& settings() const { return settings_; }
  events::EventBus& events() const { return events_; }

  // Runs once at start-up, before any other history operation.
  Status init_database() const;

  Result<HistoryEntry> save_transcription_entry(const DictationToSave& dictation) const;
  // Inserts the row of a recording that was closed before its text was inserted: `saved`,
  // `post_process_requested` and `is_recovered` 0, `closed_by_user` 1, with its statistics.
  Result<HistoryEntry> save_closed_entry(const std::string& file_name, const std::string& text,
                                         std::optional<std::int64_t> duration_ms) const;
  // Inserts a row made from a crash-recovery recording (is_recovered set) with its statistics.
  Result<HistoryEntry> save_recovered_entry(HistoryEntry entry) const;
  // Flips `saved` and emits "toggled"; a missing row is the error "Query returned no rows".
  Status toggle_saved_status(std::int64_t id) const;
  // Deletes the row and its recording and emits "deleted" (also for an id that names no row).
  Status delete_entry(std::int64_t id) const;
  // Rewrites the texts of a row, refreshes a dictation's statistics row, emits "updated".
  Result<HistoryEntry> update_transcription(std::int64_t id, const std::string& text,
                                            const std::optional<std::string>& post_processed_text,
                                            const std::optional<std::string>& post_process_prompt,
                                            const std::optional<std::string>& post_process_prompt_id) const;

  // Sends "history-update-payload"; a failure is logged at error and otherwise ignored.
  void emit_history_update(const HistoryUpdatePayload& payload) const;

 private:
  // Inserts the row, writes its statistics row, runs retention and emits "added"; the entry
  // returned is the one given with its new id. Only a row that was not inserted is an error: a
  // statistics row or retention that fails after the insert is logged at warn.
  Result<HistoryEntry> store_counted_entry(HistoryEntry entry, StatsRow stats,
                                           std::string_view saved_what) const;

  HistoryPaths paths_;
  settings::SettingsStore& settings_;
  events::EventBus& events_;
};

// "SELECT", the columns of HISTORY_ENTRY_COLUMNS one per line, "FROM transcription_history", then
// `clauses` (lines joined by line breaks).
std::string select_history_rows_sql(std::string_view clauses);
// The row with that id, nothing when there is none.
Result<std::optional<HistoryEntry>> read_history_entry(const std::filesystem::path& db_path, std::int64_t id);
// Runs `sql` with `values` and maps the first row; no row is the error "Query returned no rows".
Result<HistoryEntry> query_history_row(sqlite3* db, std::string_view sql, const std::vector<Value>& values);
// Compact JSON of the fixes; NULL for an empty list.
Status set_dictionary_changes(const std::filesystem::path& db_path, std::int64_t id,
                              const std::vector<AppliedChange>& changes);
// Deletes "session_<id>.saved" in the recovery folder; a failure other than absence is logged.
void remove_saved_marker(const std::filesystem::path& recovery, std::string_view session_id);

}  // namespace vireth::history

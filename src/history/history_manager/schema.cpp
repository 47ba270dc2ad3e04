// The history database's migration steps and their runner.
#include "history/history_manager/schema.h"

#include <array>
#include <string>

#include <sqlite3.h>

#include "core/logging/log.h"
#include "history/history_manager/log_target.h"

namespace vireth::history {
namespace {

constexpr std::array<std::string_view, kSchemaVersion> kSteps = {
    "CREATE TABLE IF NOT EXISTS transcription_history (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    file_name TEXT NOT NULL,\n"
    "    timestamp INTEGER NOT NULL,\n"
    "    saved BOOLEAN NOT NULL DEFAULT 0,\n"
    "    title TEXT NOT NULL,\n"
    "    transcription_text TEXT NOT NULL\n"
    ");",
    "ALTER TABLE transcription_history ADD COLUMN post_processed_text TEXT;",
    "ALTER TABLE transcription_history ADD COLUMN post_process_prompt TEXT;",
    "ALTER TABLE transcription_history ADD COLUMN post_process_requested BOOLEAN NOT NULL DEFAULT 0;",
    "CREATE INDEX IF NOT EXISTS idx_transcription_history_timestamp ON transcription_history(timestamp);",
    "CREATE TABLE IF NOT EXISTS dictation_stats_log (\n"
    "    history_entry_id INTEGER PRIMARY KEY,\n"
    "    timestamp INTEGER NOT NULL,\n"
    "    word_count INTEGER NOT NULL\n"
    ");",
    "CREATE INDEX IF NOT EXISTS idx_dictation_stats_log_timestamp ON dictation_stats_log(timestamp);",
    "CREATE TABLE IF NOT EXISTS streak_meta (\n"
    "    key TEXT PRIMARY KEY,\n"
    "    value INTEGER NOT NULL\n"
    ");",
    "ALTER TABLE dictation_stats_log ADD COLUMN duration_ms INTEGER;",
    "ALTER TABLE transcription_history ADD COLUMN is_recovered BOOLEAN NOT NULL DEFAULT 0;",
    "ALTER TABLE transcription_history ADD COLUMN post_process_prompt_id TEXT;\n"
    "ALTER TABLE dictation_stats_log ADD COLUMN mode_used TEXT;\n"
    "ALTER TABLE dictation_stats_log ADD COLUMN processing_ms INTEGER;",
    "ALTER TABLE transcription_history ADD COLUMN audio_cleared_at INTEGER;",
    "ALTER TABLE dictation_stats_log ADD COLUMN speech_duration_ms INTEGER;",
    "ALTER TABLE transcription_history ADD COLUMN closed_by_user BOOLEAN NOT NULL DEFAULT 0;",
    "CREATE TABLE IF NOT EXISTS personal_dictionary (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    wrong TEXT,\n"
    "    right TEXT NOT NULL,\n"
    "    language TEXT,\n"
    "    source TEXT NOT NULL,\n"
    "    created_at INTEGER NOT NULL,\n"
    "    times_applied INTEGER NOT NULL DEFAULT 0,\n"
    "    last_applied_at INTEGER\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS personal_dictionary_never (\n"
    "    entry_id INTEGER NOT NULL,\n"
    "    heard TEXT NOT NULL,\n"
    "    created_at INTEGER NOT NULL,\n"
    "    PRIMARY KEY (entry_id, heard)\n"
    ");\n"
    "ALTER TABLE transcription_history ADD COLUMN dictionary_changes TEXT;\n"
    "ALTER TABLE dictation_stats_log ADD COLUMN checked BOOLEAN NOT NULL DEFAULT 0;\n"
    "ALTER TABLE dictation_stats_log ADD COLUMN output_edited BOOLEAN NOT NULL DEFAULT 0;",
    "ALTER TABLE personal_dictionary ADD COLUMN heard_model TEXT;",
    "ALTER TABLE transcription_history ADD COLUMN scratched BOOLEAN NOT NULL DEFAULT 0;\n"
    "ALTER TABLE transcription_history ADD COLUMN edited_by_voice BOOLEAN NOT NULL DEFAULT 0;\n"
    "ALTER TABLE transcription_history ADD COLUMN before_voice_edit TEXT;\n"
    "ALTER TABLE dictation_stats_log ADD COLUMN scratched BOOLEAN NOT NULL DEFAULT 0;",
    "ALTER TABLE transcription_history ADD COLUMN origin TEXT;\n"
    "ALTER TABLE transcription_history ADD COLUMN request TEXT;",
    "ALTER TABLE transcription_history ADD COLUMN thread TEXT;",
    "ALTER TABLE transcription_history ADD COLUMN subject TEXT;",
};

bool legacy_table_exists(sqlite3* db) {
  auto stmt = Statement::prepare(db, "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!stmt || !stmt->bind({std::string(kLegacyMigrationTable)})) return false;
  auto row = stmt->step();
  if (!row || !*row) return false;
  auto n = stmt->integer("n");
  return n && *n > 0;
}

std::optional<std::int64_t> legacy_version(sqlite3* db) {
  auto stmt = Statement::prepare(db, "SELECT COALESCE(MAX(version), 0) AS v FROM " + std::string(kLegacyMigrationTable) +
                                         " WHERE success = 1");
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  auto v = stmt->integer("v");
  if (!v) return std::nullopt;
  return *v;
}

Status run_pending(sqlite3* db, std::int32_t current) {
  if (auto begun = execute_batch(db, "BEGIN DEFERRED"); !begun) return begun;
  for (std::int32_t step = current + 1; step <= kSchemaVersion; ++step) {
    const auto sql = kSteps[static_cast<std::size_t>(step - 1)];
    VIRETH_DEBUG(kLogTarget, "Running: {}", sql);
    if (auto ran = execute_batch(db, sql); !ran) return ran;
  }
  if (auto set = write_user_version(db, kSchemaVersion); !set) return set;
  return execute_batch(db, "COMMIT");
}

}  // namespace

std::span<const std::string_view> migration_steps() { return kSteps; }

Status convert_legacy_tracking(sqlite3* db) {
  if (!legacy_table_exists(db)) return {};
  auto version = read_user_version(db);
  if (!version) return std::unexpected(version.error());
  if (*version >= 1) return {};
  const auto n = legacy_version(db);
  if (!n || *n <= 0) return {};
  VIRETH_INFO(kLogTarget, "Database of the previous SQL layer at version {}: moving to user_version tracking", *n);
  if (auto set = write_user_version(db, static_cast<std::int32_t>(*n)); !set) return set;
  VIRETH_INFO(kLogTarget, "Migration tracking converted: user_version set to {}", *n);
  return {};
}

Status migrate_to_latest(sqlite3* db) {
  auto current = read_user_version(db);
  if (!current) return std::unexpected(current.error());
  if (*current == kSchemaVersion) {
    VIRETH_DEBUG(kLogTarget, "Database schema is current (version {})", *current);
    return {};
  }
  if (*current > kSchemaVersion || *current < 0) {
    return std::unexpected("database version " + std::to_string(*current) +
                           " is ahead of the known migration steps (latest " + std::to_string(kSchemaVersion) + ")");
  }
  if (auto ran = run_pending(db, *current); !ran) {
    if (!sqlite3_get_autocommit(db)) execute_batch(db, "ROLLBACK");
    return ran;
  }
  VIRETH_INFO(kLogTarget, "Database migrated to version {}", kSchemaVersion);
  return {};
}

}  // namespace vireth::history

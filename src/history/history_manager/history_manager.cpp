// The history manager: start-up initialisation and the writes of history rows.
#include "history/history_manager/history_manager.h"

#include "core/json_wire/wire.h"
#include "core/logging/log.h"
#include "history/history_manager/backups.h"
#include "history/history_manager/legacy_renames.h"
#include "history/history_manager/local_time.h"
#include "history/history_manager/log_target.h"
#include "history/history_manager/retention.h"
#include "history/history_manager/schema.h"
#include "history/history_manager/stats_rows.h"

namespace vireth::history {
namespace {

Status backfill_stats(sqlite3* db) {
  auto stmt = Statement::prepare(db,
                                 "SELECT id, timestamp, transcription_text, post_processed_text\n"
                                 "FROM transcription_history\n"
                                 "WHERE transcription_text != ''\n"
                                 "AND origin IS NULL\n"
                                 "AND id NOT IN (SELECT history_entry_id FROM dictation_stats_log)");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<StatsRow> rows;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    StatsRow r;
    auto id = stmt->integer("id");
    auto ts = stmt->integer("timestamp");
    auto text = stmt->text("transcription_text");
    auto post = stmt->optional_text("post_processed_text");
    if (!id) return std::unexpected(id.error());
    if (!ts) return std::unexpected(ts.error());
    if (!text) return std::unexpected(text.error());
    if (!post) return std::unexpected(post.error());
    r.entry_id = *id;
    r.timestamp = *ts;
    r.transcription_text = std::move(*text);
    r.post_processed_text = std::move(*post);
    rows.push_back(std::move(r));
  }
  for (const auto& r : rows) {
    if (auto written = write_stats_row(db, r); !written) return written;
  }
  if (!rows.empty()) VIRETH_DEBUG(kLogTarget, "Backfilled {} pre-existing history entries into dictation_stats_log", rows.size());
  return {};
}

// Puts the pre-migration copy back after a failed migration and checks the file opens.
Status restore_backup(const std::filesystem::path& db_path, const std::optional<std::filesystem::path>& backup) {
  if (backup) {
    std::error_code ec;
    std::filesystem::copy_file(*backup, db_path, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(ec.message());
    std::filesystem::remove(db_path.parent_path() / (database_file_name(db_path) + "-journal"), ec);
  }
  auto db = open_plain_connection(db_path);
  if (!db) return std::unexpected(db.error());
  if (auto version = read_user_version(db->get()); !version) return std::unexpected(version.error());
  return {};
}

}  // namespace

Status HistoryManager::init_database() const {
  const auto& path = paths_.database;
  VIRETH_INFO(kLogTarget, "Initializing database at {}", path.string());
  std::error_code ec;
  const bool existed = std::filesystem::exists(path, ec) && !ec;
  auto db = open_plain_connection(path);
  if (!db) return std::unexpected(db.error());
  auto start = read_user_version(db->get());
  if (!start) return std::unexpected(start.error());

  std::optional<std::filesystem::path> backup;
  if (existed && *start < kSchemaVersion) {
    db->reset();
    auto copy = backup_before_migration(path, *start, unix_now());
    if (!copy) return std::unexpected(copy.error());
    backup = *copy;
    prune_migration_backups(path);
    VIRETH_INFO(kLogTarget, "Database backed up before migrating from version {} to {}", *start, kSchemaVersion);
    db = open_plain_connection(path);
    if (!db) return std::unexpected(db.error());
  }

  if (auto converted = convert_legacy_tracking(db->get()); !converted) return converted;

  if (auto migrated = migrate_to_latest(db->get()); !migrated) {
    VIRETH_ERROR(kLogTarget,
                 "Database migration from version {} to {} failed ({}); the backup is put back and Vireth opens on it",
                 *start, kSchemaVersion, migrated.error());
    db->reset();
    return restore_backup(path, backup);
  }

  auto final_version = read_user_version(db->get());
  if (!final_version) return std::unexpected(final_version.error());
  if (*start < *final_version) {
    VIRETH_INFO(kLogTarget, "Database migrated from version {} to {}", *start, *final_version);
  } else {
    VIRETH_DEBUG(kLogTarget, "Database already at latest version {}", *final_version);
  }
  if (auto filled = backfill_stats(db->get()); !filled) return filled;
  if (auto streak = update_streak_on_launch(db->get(), unix_now()); !streak) return streak;
  rename_legacy_recordings(db->get(), paths_.recordings, path);
  return {};
}

Result<HistoryEntry> HistoryManager::save_transcription_entry(const DictationToSave& d) const {
  HistoryEntry entry;
  entry.file_name = d.file_name;
  entry.timestamp = unix_now();
  entry.title = format_entry_title(entry.timestamp);
  entry.transcription_text = d.transcription_text;
  entry.post_processed_text = d.post_processed_text;
  entry.post_process_prompt = d.post_process_prompt;
  entry.post_process_prompt_id = d.post_process_prompt_id;
  entry.post_process_requested = d.post_process_requested;
  return store_counted_entry(std::move(entry), {0, 0, {}, {}, d.duration_ms, {}, d.processing_ms, d.speech_duration_ms},
                             "history entry");
}

Result<HistoryEntry> HistoryManager::save_closed_entry(const std::string& file_name, const std::string& text,
                                                       std::optional<std::int64_t> duration_ms) const {
  HistoryEntry entry;
  entry.file_name = file_name;
  entry.timestamp = unix_now();
  entry.title = format_entry_title(entry.timestamp);
  entry.transcription_text = text;
  entry.closed_by_user = true;
  return store_counted_entry(std::move(entry), {0, 0, {}, {}, duration_ms, {}, {}, {}}, "closed history entry");
}

Result<HistoryEntry> HistoryManager::save_recovered_entry(HistoryEntry entry) const {
  entry.saved = false;
  entry.is_recovered = true;
  entry.title = format_entry_title(entry.timestamp);
  return store_counted_entry(std::move(entry), {}, "recovered history entry");
}

Result<HistoryEntry> HistoryManager::store_counted_entry(HistoryEntry entry, StatsRow stats,
                                                         std::string_view saved_what) const {
  auto db = open_connection(paths_.database);
  if (!db) return std::unexpected(db.error());
  auto inserted = execute(db->get(),
                          "INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, "
                          "post_processed_text, post_process_prompt, post_process_prompt_id, post_process_requested, "
                          "is_recovered, closed_by_user) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                          {entry.file_name, entry.timestamp, std::int64_t{entry.saved ? 1 : 0}, entry.title,
                           entry.transcription_text, optional_text(entry.post_processed_text),
                           optional_text(entry.post_process_prompt), optional_text(entry.post_process_prompt_id),
                           std::int64_t{entry.post_process_requested ? 1 : 0}, std::int64_t{entry.is_recovered ? 1 : 0},
                           std::int64_t{entry.closed_by_user ? 1 : 0}});
  if (!inserted) return std::unexpected(inserted.error());
  // From here on the row is stored: what fails after it is logged, and the save is reported as
  // done, so that no caller keeps the recording for a recovery that would store the row twice.
  entry.id = last_insert_rowid(db->get());
  stats.entry_id = entry.id;
  stats.timestamp = entry.timestamp;
  stats.transcription_text = entry.transcription_text;
  stats.post_processed_text = entry.post_processed_text;
  stats.mode_id = entry.post_process_prompt_id;
  if (auto written = write_stats_row(db->get(), stats); !written)
    VIRETH_WARN(kLogTarget, "Saved {} {} without its statistics row: {}", saved_what, entry.id, written.error());
  VIRETH_DEBUG(kLogTarget, "Saved {} with id {}", saved_what, entry.id);
  if (auto retained = apply_recording_retention(*this); !retained)
    VIRETH_WARN(kLogTarget, "Recording retention not applied after saving {} {}: {}", saved_what, entry.id, retained.error());
  emit_history_update({HistoryUpdatePayload::Added{entry}});
  return entry;
}

Status HistoryManager::toggle_saved_status(std::int64_t id) const {
  auto db = open_connection(paths_.database);
  if (!db) return std::unexpected(db.error());
  auto stmt = Statement::prepare(db->get(), "SELECT saved FROM transcription_history WHERE id = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind({id}); !bound) return bound;
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(std::string(kNoRowsError));
  auto saved = stmt->boolean("saved");
  if (!saved) return std::unexpected(saved.error());
  stmt->reset();
  const bool now_saved = !*saved;
  if (auto updated = execute(db->get(), "UPDATE transcription_history SET saved = ?1 WHERE id = ?2",
                             {std::int64_t{now_saved ? 1 : 0}, id});
      !updated) {
    return updated;
  }
  VIRETH_DEBUG(kLogTarget, "Toggled saved status for entry {}: {}", id, now_saved);
  emit_history_update({HistoryUpdatePayload::Toggled{id}});
  return {};
}

Status HistoryManager::delete_entry(std::int64_t id) const {
  auto db = open_connection(paths_.database);
  if (!db) return std::unexpected(db.error());
  auto entry = read_history_entry(paths_.database, id);
  if (!entry) return std::unexpected(entry.error());
  if (*entry) {
    const auto path = paths_.recordings / (*entry)->file_name;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      if (std::filesystem::remove(path, ec); ec) {
        VIRETH_ERROR(kLogTarget, "Failed to delete audio file {}: {}", (*entry)->file_name, ec.message());
      }
    }
  }
  if (auto deleted = execute(db->get(), "DELETE FROM transcription_history WHERE id = ?1", {id}); !deleted) {
    return deleted;
  }
  VIRETH_DEBUG(kLogTarget, "Deleted history entry with id: {}", id);
  emit_history_update({HistoryUpdatePayload::Deleted{id}});
  return {};
}

Result<HistoryEntry> HistoryManager::update_transcription(std::int64_t id, const std::string& text,
                                                          const std::optional<std::string>& post_processed_text,
                                                          const std::optional<std::string>& post_process_prompt,
                                                          const std::optional<std::string>& post_process_prompt_id) const {
  auto db = open_connection(paths_.database);
  if (!db) return std::unexpected(db.error());
  if (auto updated = execute(db->get(),
                             "UPDATE transcription_history\n"
                             "SET transcription_text = ?1,\n"
                             "post_processed_text = ?2,\n"
                             "post_process_prompt = ?3,\n"
                             "post_process_prompt_id = ?4\n"
                             "WHERE id = ?5",
                             {text, optional_text(post_processed_text), optional_text(post_process_prompt),
                              optional_text(post_process_prompt_id), id});
      !updated) {
    return std::unexpected(updated.error());
  }
  if (changes(db->get()) == 0) return std::unexpected("History entry " + std::to_string(id) + " not found");
  auto entry = query_history_row(db->get(), select_entry_by_id_sql(), {id});
  if (!entry) return std::unexpected(entry.error());
  if (!entry->origin) {
    if (auto stats = write_stats_row(db->get(), {entry->id, entry->timestamp, entry->transcription_text,
                                                 entry->post_processed_text, std::nullopt,
                                                 entry->post_process_prompt_id, std::nullopt, std::nullopt});
        !stats) {
      return std::unexpected(stats.error());
    }
  }
  VIRETH_DEBUG(kLogTarget, "Updated transcription for history entry {}", id);
  emit_history_update({HistoryUpdatePayload::Updated{*entry}});
  return entry;
}

void HistoryManager::emit_history_update(const HistoryUpdatePayload& payload) const {
  if (auto sent = events_.emit(kHistoryUpdateEvent, to_json(payload)); !sent) {
    VIRETH_ERROR(kLogTarget, "Failed to emit history-updated event: {}", sent.error());
  }
}

std::string select_history_rows_sql(std::string_view clauses) {
  std::string sql = "SELECT\n";
  std::string_view columns = HISTORY_ENTRY_COLUMNS;
  while (!columns.empty()) {
    const auto comma = columns.find(", ");
    sql += columns.substr(0, comma);
    if (comma == std::string_view::npos) break;
    sql += ",\n";
    columns.remove_prefix(comma + 2);
  }
  sql += "\nFROM transcription_history\n";
  sql += clauses;
  return sql;
}

Result<std::optional<HistoryEntry>> read_history_entry(const std::filesystem::path& db_path, std::int64_t id) {
  auto db = open_connection(db_path);
  if (!db) return std::unexpected(db.error());
  auto entry = query_history_row(db->get(), select_history_rows_sql("WHERE id = ?1"), {id});
  if (!entry) {
    if (entry.error() == kNoRowsError) return std::optional<HistoryEntry>{};
    return std::unexpected(entry.error());
  }
  return std::optional<HistoryEntry>(std::move(*entry));
}

Result<HistoryEntry> query_history_row(sqlite3* db, std::string_view sql, const std::vector<Value>& values) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(values); !bound) return std::unexpected(bound.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(std::string(kNoRowsError));
  return entry_from_row(*stmt);
}

Status set_dictionary_changes(const std::filesystem::path& db_path, std::int64_t id,
                              const std::vector<AppliedChange>& list) {
  Value value = std::monostate{};
  if (!list.empty()) {
    Json array = Json::array();
    for (const auto& c : list) {
      Json o;
      o["entry_id"] = c.entry_id;
      o["heard"] = c.heard;
      o["wrote"] = c.wrote;
      o["fuzzy"] = c.fuzzy;
      array.push_back(std::move(o));
    }
    value = wire::json_text(array);
  }
  auto db = open_connection(db_path);
  if (!db) return std::unexpected(db.error());
  return execute(db->get(), "UPDATE transcription_history SET dictionary_changes = ?1 WHERE id = ?2", {value, id});
}

void remove_saved_marker(const std::filesystem::path& recovery, std::string_view session_id) {
  const auto path = recovery / ("session_" + std::string(session_id) + ".saved");
  std::error_code ec;
  if (!std::filesystem::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory) {
    VIRETH_WARN(kLogTarget, "Failed to remove {}: {}", path.string(), ec.message());
  }
}

}  // namespace vireth::history

// Recording retention by count or by age.
#include "history/history_manager/retention.h"

#include "core/logging/log.h"
#include "history/history_manager/history_manager.h"
#include "history/history_manager/local_time.h"
#include "history/history_manager/log_target.h"

namespace vireth::history {
namespace {

using Candidates = std::vector<std::pair<std::int64_t, std::string>>;

Result<Candidates> read_candidates(sqlite3* db, std::string_view sql, const std::vector<Value>& values) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(values); !bound) return std::unexpected(bound.error());
  Candidates rows;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return rows;
    auto id = stmt->integer("id");
    if (!id) return std::unexpected(id.error());
    auto name = stmt->text("file_name");
    if (!name) return std::unexpected(name.error());
    rows.emplace_back(*id, std::move(*name));
  }
}

std::optional<std::int64_t> period_seconds(settings::RecordingRetentionPeriod period) {
  using P = settings::RecordingRetentionPeriod;
  switch (period) {
    case P::Days3: return 259200;
    case P::Weeks2: return 1209600;
    case P::Months3: return 7776000;
    default: return std::nullopt;
  }
}

}  // namespace

Result<std::uint64_t> clear_recording_audio(sqlite3* db, const std::filesystem::path& recordings,
                                            const Candidates& rows) {
  if (rows.empty()) return 0;
  const auto stamp = unix_now();
  std::uint64_t deleted = 0;
  for (const auto& [id, name] : rows) {
    const auto path = recordings / name;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      if (std::filesystem::remove(path, ec); ec) {
        VIRETH_ERROR(kLogTarget, "Failed to delete WAV file {}: {}", path.string(), ec.message());
      } else {
        VIRETH_DEBUG(kLogTarget, "Cleared old WAV file: {}", path.string());
        ++deleted;
      }
    }
    if (auto stamped = execute(db, "UPDATE transcription_history SET audio_cleared_at = ?1 WHERE id = ?2", {stamp, id});
        !stamped) {
      return std::unexpected(stamped.error());
    }
  }
  return deleted;
}

Status apply_recording_retention(const HistoryManager& manager) {
  auto settings = manager.settings().get_settings();
  if (!settings) return std::unexpected(settings.error());
  const auto period = settings->recording_retention_period;
  if (period == settings::RecordingRetentionPeriod::Never) return {};
  if (period == settings::RecordingRetentionPeriod::PreserveLimit) {
    auto again = manager.settings().get_settings();
    if (!again) return std::unexpected(again.error());
    const auto limit = again->history_limit;
    auto db = open_connection(manager.paths().database);
    if (!db) return std::unexpected(db.error());
    auto candidates = read_candidates(db->get(),
                                      "SELECT id, file_name FROM transcription_history WHERE saved = 0 AND "
                                      "is_recovered = 0 AND audio_cleared_at IS NULL ORDER BY timestamp DESC",
                                      {});
    if (!candidates) return std::unexpected(candidates.error());
    if (candidates->size() <= limit) return {};
    const Candidates older(candidates->begin() + static_cast<std::ptrdiff_t>(limit), candidates->end());
    auto deleted = clear_recording_audio(db->get(), manager.paths().recordings, older);
    if (!deleted) return std::unexpected(deleted.error());
    if (*deleted > 0) VIRETH_DEBUG(kLogTarget, "Cleared audio for {} old history entries by count", *deleted);
    return {};
  }
  auto db = open_connection(manager.paths().database);
  if (!db) return std::unexpected(db.error());
  const std::int64_t cutoff = unix_now() - *period_seconds(period);
  auto candidates = read_candidates(db->get(),
                                    "SELECT id, file_name FROM transcription_history WHERE saved = 0 AND "
                                    "is_recovered = 0 AND audio_cleared_at IS NULL AND timestamp < ?1",
                                    {cutoff});
  if (!candidates) return std::unexpected(candidates.error());
  auto deleted = clear_recording_audio(db->get(), manager.paths().recordings, *candidates);
  if (!deleted) return std::unexpected(deleted.error());
  if (*deleted > 0) VIRETH_DEBUG(kLogTarget, "Cleared audio for {} old history entries based on retention period", *deleted);
  return {};
}

}  // namespace vireth::history

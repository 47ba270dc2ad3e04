// Renaming of legacy-named recordings at launch.
#include "history/history_manager/legacy_renames.h"

#include <algorithm>

#include "core/logging/log.h"
#include "history/history_manager/backups.h"
#include "history/history_manager/local_time.h"
#include "history/history_manager/log_target.h"
#include "text/utf8_chars.h"

namespace vireth::history {
namespace {

constexpr std::string_view kOldPrefix = "velto-";
constexpr std::string_view kNewPrefix = "vireth-";

struct Counters {
  std::int64_t rows = 0;
  std::int64_t files = 0;
  std::int64_t left = 0;
};

struct PlanEntry {
  std::string old_name;
  std::string new_name;
  std::filesystem::path old_path;
  std::filesystem::path new_path;
};

bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

Result<std::vector<std::string>> database_legacy_names(sqlite3* db) {
  auto stmt = Statement::prepare(db, "SELECT DISTINCT file_name FROM transcription_history WHERE file_name LIKE 'velto-%'");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<std::string> names;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return names;
    auto name = stmt->text("file_name");
    if (!name) return std::unexpected(name.error());
    if (legacy_recording_new_name(*name)) names.push_back(std::move(*name));
  }
}

Status run_renames(sqlite3* db, const std::filesystem::path& recordings, const std::filesystem::path& db_path,
                   Counters& counters) {
  auto names = database_legacy_names(db);
  if (!names) return std::unexpected(names.error());
  const auto orphans = list_orphan_legacy_recordings(recordings, *names);

  std::vector<PlanEntry> plan;
  for (const auto& old_name : *names) {
    PlanEntry entry{old_name, *legacy_recording_new_name(old_name), recordings / old_name, {}};
    entry.new_path = recordings / entry.new_name;
    auto in_use = recording_name_in_use(db, entry.new_name);
    if (!in_use) return std::unexpected(in_use.error());
    if (*in_use || (file_exists(entry.old_path) && file_exists(entry.new_path))) {
      ++counters.left;
      continue;
    }
    plan.push_back(std::move(entry));
  }

  if (!plan.empty()) {
    if (auto backup = backup_before_renames(db_path, unix_now()); !backup) return std::unexpected(backup.error());
  }
  for (const auto& entry : plan) {
    bool renamed = false;
    if (file_exists(entry.old_path)) {
      std::error_code ec;
      std::filesystem::rename(entry.old_path, entry.new_path, ec);
      if (ec) {
        ++counters.left;
        continue;
      }
      renamed = true;
    }
    auto updated = execute(db, "UPDATE transcription_history SET file_name = ?1 WHERE file_name = ?2",
                           {entry.new_name, entry.old_name});
    if (!updated) {
      if (renamed) {
        std::error_code ec;
        std::filesystem::rename(entry.new_path, entry.old_path, ec);
      }
      return updated;
    }
    counters.rows += changes(db);
    if (renamed) ++counters.files;
  }

  for (const auto& name : orphans) {
    const auto new_name = *legacy_recording_new_name(name);
    const auto new_path = recordings / new_name;
    if (file_exists(new_path)) {
      ++counters.left;
      continue;
    }
    auto in_use = recording_name_in_use(db, new_name);
    if (!in_use) return std::unexpected(in_use.error());
    if (*in_use) {
      ++counters.left;
      continue;
    }
    std::error_code ec;
    std::filesystem::rename(recordings / name, new_path, ec);
    if (!ec) ++counters.files;
  }
  return {};
}

}  // namespace

std::optional<std::string> legacy_recording_new_name(std::string_view name) {
  if (!name.starts_with(kOldPrefix)) return std::nullopt;
  const auto rest = name.substr(kOldPrefix.size());
  if (!rest.ends_with(".wav") || rest.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  return std::string(kNewPrefix) + std::string(rest);
}

Result<bool> recording_name_in_use(sqlite3* db, std::string_view name) {
  auto stmt = Statement::prepare(db, "SELECT EXISTS(SELECT 1 FROM transcription_history WHERE file_name = ?1) AS used");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind({std::string(name)}); !bound) return std::unexpected(bound.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return false;
  return stmt->boolean("used");
}

std::vector<std::string> list_orphan_legacy_recordings(const std::filesystem::path& recordings,
                                                       const std::vector<std::string>& database_names) {
  std::vector<std::string> orphans;
  std::error_code ec;
  std::filesystem::directory_iterator it(recordings, ec);
  if (ec) return orphans;
  for (auto i = std::filesystem::begin(it); i != std::filesystem::end(it); i.increment(ec)) {
    if (ec) break;
    const auto name = i->path().filename().string();
    if (!text::is_valid_utf8(name) || !legacy_recording_new_name(name)) continue;
    if (std::find(database_names.begin(), database_names.end(), name) != database_names.end()) continue;
    orphans.push_back(name);
  }
  return orphans;
}

void rename_legacy_recordings(sqlite3* db, const std::filesystem::path& recordings,
                              const std::filesystem::path& db_path) {
  Counters counters;
  if (auto done = run_renames(db, recordings, db_path, counters); !done) {
    VIRETH_WARN(kLogTarget, "Old recordings not renamed: {}", done.error());
    return;
  }
  if (counters.rows + counters.files > 0 || counters.left > 0) {
    VIRETH_INFO(kLogTarget, "Old recordings renamed: {} rows, {} files ({} left: name taken)", counters.rows,
                counters.files, counters.left);
  }
}

}  // namespace vireth::history

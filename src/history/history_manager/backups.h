// Copies of the history database taken before a schema change or before legacy recordings are
// renamed, and the pruning that keeps the three newest pre-migration copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "history/history_manager/sql.h"

namespace vireth::history {

inline constexpr std::size_t kKeptMigrationBackups = 3;

// The database's file name, "history.db" when it has none or it is not UTF-8.
std::string database_file_name(const std::filesystem::path& db_path);

// Copies the database to "<name>.before-v<version>-<seconds>.bak" beside it.
Result<std::filesystem::path> backup_before_migration(const std::filesystem::path& db_path, std::int32_t version,
                                                      std::int64_t now);
// Copies the database to "<name>.before-renames-<seconds>.bak" beside it.
Result<std::filesystem::path> backup_before_renames(const std::filesystem::path& db_path, std::int64_t now);

// The pre-migration copies beside the database, newest first (ties keep listing order).
std::vector<std::filesystem::path> list_migration_backups(const std::filesystem::path& db_path);
// Deletes all but the newest three pre-migration copies; errors are ignored.
void prune_migration_backups(const std::filesystem::path& db_path);

}  // namespace vireth::history

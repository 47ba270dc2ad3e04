// The history database's schema: the ordered migration steps tracked by PRAGMA user_version, the
// conversion of databases whose steps were tracked by the previous SQL layer's migration table,
// and the runner that brings a connection to the latest version in one transaction.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "history/history_manager/sql.h"

namespace vireth::history {

inline constexpr std::int32_t kSchemaVersion = 20;
// The previous SQL layer kept one row per applied migration (columns version, success) here.
inline constexpr std::string_view kLegacyMigrationTable = "schema_migrations";

// The SQL of steps 1 to 20, each run as one batch.
std::span<const std::string_view> migration_steps();

// Sets user_version from the legacy migration table when the file carries that table and its
// user_version is below 1. Only setting user_version can fail; the other errors are ignored.
Status convert_legacy_tracking(sqlite3* db);

// Runs the pending steps and sets user_version to 20 in one transaction; rolls back on any
// error. A version above 20 is refused and nothing is changed.
Status migrate_to_latest(sqlite3* db);

}  // namespace vireth::history

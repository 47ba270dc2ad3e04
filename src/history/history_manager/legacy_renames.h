// Renaming of recordings written under the earlier naming scheme ("velto-<rest>") to the
// current one ("vireth-<rest>"), in the file_name column and in the recordings folder alike,
// run at every launch after the migrations.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_manager/sql.h"

namespace vireth::history {

// "vireth-<rest>" for "velto-<rest>" when <rest> has at least 4 characters, ends with ".wav" and
// holds neither "/" nor "\"; nothing otherwise.
std::optional<std::string> legacy_recording_new_name(std::string_view name);

Result<bool> recording_name_in_use(sqlite3* db, std::string_view name);

// Legacy-named files in the folder that no row names.
std::vector<std::string> list_orphan_legacy_recordings(const std::filesystem::path& recordings,
                                                       const std::vector<std::string>& database_names);

// Never fails: an error is logged at warn and what was done stays done.
void rename_legacy_recordings(sqlite3* db, const std::filesystem::path& recordings, const std::filesystem::path& db_path);

}  // namespace vireth::history

// Recording retention: after every insertion of a history row, the recordings of rows beyond
// the user's limit or period are deleted and those rows stamped with audio_cleared_at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "history/history_manager/sql.h"

namespace vireth::history {

class HistoryManager;

Status apply_recording_retention(const HistoryManager& manager);

// Deletes each row's file when present and stamps every row; returns the files deleted.
Result<std::uint64_t> clear_recording_audio(sqlite3* db, const std::filesystem::path& recordings,
                                            const std::vector<std::pair<std::int64_t, std::string>>& rows);

}  // namespace vireth::history

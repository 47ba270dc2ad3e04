// The crash-recovery recordings folder: "session_<id>.wav" files that the capture leaves behind
// when a recording never reached the history, listed newest first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "history/history_manager/records.h"

namespace vireth::history {

struct RecoveryFile {
  std::string session_id;
  std::uint64_t modified = 0;  // whole Unix seconds
  std::uint64_t size = 0;
};

// Never fails: problems are logged at warn and leave the file (or the folder) out.
std::vector<RecoveryFile> list_recovery_files(const std::filesystem::path& folder);

RecoverySession to_recovery_session(const RecoveryFile& file);

}  // namespace vireth::history

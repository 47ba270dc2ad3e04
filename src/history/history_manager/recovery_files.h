// The crash-recovery recordings folder: "session_<id>.wav" files that the capture leaves behind
// when a recording never reached the history, listed newest first, and the clearing of saved
// markers left without their recording.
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

// Removes each "session_<id>.saved" whose "session_<id>.wav" is gone: a marker only points the
// recovery of that file at its kept recording. Call before this process records. Never fails.
void remove_stray_saved_markers(const std::filesystem::path& folder);

}  // namespace vireth::history

// Recordings that a crash interrupted: listing them for the page, dismissing one, and turning
// one into a history entry (transcribed, post-processed, copied to the clipboard, saved with
// is_recovered set, its audio moved into the recordings folder).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "history/history_manager/history_manager.h"
#include "history/history_manager/stored_transcription.h"

namespace vireth::history {

// The canonical (lowercase, hyphenated) form of a UUID written as 32 hexadecimal digits, the
// hyphenated form, the hyphenated form in braces or behind "urn:uuid:", in either case.
Result<std::string> parse_session_uuid(std::string_view text);

std::vector<RecoverySession> list_recovery_sessions(const HistoryManager& manager);
Status dismiss_recovered_session(const HistoryManager& manager, std::string_view session_id);

// Which file a recovery transcribes: the kept recording named by the saved marker when it has
// at least one frame and no fewer frames than the recovery file, else the recovery file.
struct RecoveryAudio {
  std::filesystem::path path;
  std::string file_name;  // the entry's file_name
  bool kept = false;      // the kept recording is used
};
RecoveryAudio choose_recovery_audio(const HistoryManager& manager, const std::string& canonical_id);

// A recovered entry's values; the id is given by the insertion.
Result<HistoryEntry> save_recovered_entry(const HistoryManager& manager, HistoryEntry entry);

Result<HistoryEntry> transcribe_recovered_session(const HistoryManager& manager, StoredTranscription& transcription,
                                                  const std::string& session_id);

}  // namespace vireth::history

// Transcribing a history entry's stored recording again and replacing its texts.
#pragma once

#include <cstdint>

#include "history/history_manager/history_manager.h"
#include "history/history_manager/stored_transcription.h"

namespace vireth::history {

// "retry:<id>".
std::string retry_progress_key(std::int64_t id);

// Reads the entry and its recording, transcribes it again with progress under "retry:<id>",
// post-processes it as the entry first asked and stores the new texts and dictionary fixes.
Status retry_history_entry_transcription(const HistoryManager& manager, StoredTranscription& transcription,
                                         std::int64_t id);

}  // namespace vireth::history

// Re-running an editing mode: a preview of a mode on a text (nothing stored), and the selected
// mode run again over an entry's stored transcript (the new edit stored in the row).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "history/history_manager/history_manager.h"
#include "history/history_manager/post_processing.h"

namespace vireth::history {

// The pass over `text` on a settings snapshot, or "ai_editor_unavailable:<state>".
Result<ProcessOutput> rerun_mode_on_text(PostProcessingPass& pass, const settings::AppSettings& snapshot,
                                         const std::string& text, bool preview);

// What the mode would make of the text; nothing for fewer than 6 words, an unknown mode, a
// mode without the language model, or an output that changes nothing.
Result<std::optional<std::string>> preview_mode_on_text(const HistoryManager& manager, PostProcessingPass& pass,
                                                        const std::string& text, const std::string& mode_id);

Result<HistoryEntry> reprocess_history_entry(const HistoryManager& manager, PostProcessingPass& pass, std::int64_t id);

}  // namespace vireth::history

// Re-running an editing mode over a text or a stored transcript.
#include "history/history_manager/mode_rerun.h"

#include <algorithm>

#include "core/strings/strings.h"
#include "history/history_manager/stats_rows.h"
#include "text/utf8_chars.h"

namespace vireth::history {
namespace {

std::string unavailable(std::string_view state) { return "ai_editor_unavailable:" + std::string(state); }

const settings::LLMPrompt* find_mode(const settings::AppSettings& s, const std::string& id) {
  const auto it = std::find_if(s.post_process_prompts.begin(), s.post_process_prompts.end(),
                               [&](const settings::LLMPrompt& p) { return p.id == id; });
  return it == s.post_process_prompts.end() ? nullptr : &*it;
}

}  // namespace

Result<ProcessOutput> rerun_mode_on_text(PostProcessingPass& pass, const settings::AppSettings& snapshot,
                                         const std::string& text, bool preview) {
  if (snapshot.post_process_selected_prompt_id) {
    const auto* mode = find_mode(snapshot, *snapshot.post_process_selected_prompt_id);
    if (mode && mode->uses_llm) {
      const auto state = pass.ai_editor_state(snapshot);
      if (state != kEditorReady) return std::unexpected(unavailable(state));
    }
  }
  auto output = pass.process_transcription_output(snapshot, text, true, preview);
  if (output.editor_state != kEditorReady) return std::unexpected(unavailable(output.editor_state));
  if (output.edit_failed) return std::unexpected(unavailable("failed"));
  return output;
}

Result<std::optional<std::string>> preview_mode_on_text(const HistoryManager& manager, PostProcessingPass& pass,
                                                        const std::string& text, const std::string& mode_id) {
  if (text::white_space_word_count(text) < 6) return std::optional<std::string>{};
  auto snapshot = manager.settings().get_settings();
  if (!snapshot) return std::unexpected(snapshot.error());
  const auto* mode = find_mode(*snapshot, mode_id);
  if (!mode || !mode->uses_llm) return std::optional<std::string>{};
  snapshot->post_process_selected_prompt_id = mode_id;
  auto output = rerun_mode_on_text(pass, *snapshot, text, true);
  if (!output) return std::unexpected(output.error());
  const auto& edited = output->post_processed_text;
  if (!edited || output->post_process_prompt_id != mode_id) return std::optional<std::string>{};
  const auto new_text = strings::trim(*edited);
  if (new_text.empty() || new_text == strings::trim(text)) return std::optional<std::string>{};
  return edited;
}

Result<HistoryEntry> reprocess_history_entry(const HistoryManager& manager, PostProcessingPass& pass, std::int64_t id) {
  auto entry = read_history_entry(manager.paths().database, id);
  if (!entry) return std::unexpected(entry.error());
  if (!*entry) return std::unexpected("History entry " + std::to_string(id) + " not found");
  if (strings::trim((*entry)->transcription_text).empty()) {
    return std::unexpected("History entry " + std::to_string(id) + " has no stored transcript to reprocess");
  }
  auto snapshot = manager.settings().get_settings();
  if (!snapshot) return std::unexpected(snapshot.error());
  auto output = rerun_mode_on_text(pass, *snapshot, (*entry)->transcription_text, false);
  if (!output) return std::unexpected(output.error());
  return manager.update_transcription(id, (*entry)->transcription_text, output->post_processed_text,
                                      output->post_process_prompt, output->post_process_prompt_id);
}

}  // namespace vireth::history

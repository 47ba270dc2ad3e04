// The post-processing step of a dictation: the AI-editor pass with the dictation's settings.
#include "actions/post_process_step.h"

#include "actions/editor_readiness.h"
#include "actions/post_process.h"

namespace vireth::actions {

const settings::LLMPrompt* selected_mode(const settings::AppSettings& settings) {
  if (!settings.post_process_selected_prompt_id) return nullptr;
  for (const auto& prompt : settings.post_process_prompts)
    if (prompt.id == *settings.post_process_selected_prompt_id) return &prompt;
  return nullptr;
}

bool editor_will_run(DictationApp& app, const settings::AppSettings& settings) {
  const auto* mode = selected_mode(settings);
  if (!mode || !mode->uses_llm || !app.editor) return false;
  return editor_readiness(settings, *app.editor) == EditorReadiness::Ready;
}

PostProcessStepResult run_post_process_step(DictationApp& app, const settings::AppSettings& settings,
                                            const std::string& text) {
  PostProcessStepResult out;
  out.text = text;
  const auto* mode = selected_mode(settings);
  out.requested = mode && mode->uses_llm;
  if (!app.editor) return out;
  auto result = post_process_transcription(settings, *app.editor, text, true, false);
  out.text = std::move(result.text);
  out.requested = result.post_process_requested;
  out.post_processed_text = std::move(result.post_processed_text);
  out.prompt_name = std::move(result.post_process_prompt);
  out.prompt_id = std::move(result.post_process_prompt_id);
  out.dictionary_changes = std::move(result.dictionary_changes);
  out.notice = std::move(result.notice);
  return out;
}

}  // namespace vireth::actions

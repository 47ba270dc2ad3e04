// The post-processing step of a dictation: the AI-editor pass with the dictation's settings.
#include "dictation/actions/post_process_step.h"

#include "dictation/actions/cycle_mode.h"
#include "dictation/actions/editor_readiness.h"
#include "dictation/actions/post_process.h"
#include "learning/dictionary/dictation_language.h"

namespace vireth::actions {

const settings::LLMPrompt* selected_mode(const settings::AppSettings& settings) {
  if (!settings.post_process_selected_prompt_id) return nullptr;
  for (const auto& prompt : settings.post_process_prompts)
    if (prompt.id == *settings.post_process_selected_prompt_id) return &prompt;
  return nullptr;
}

dictionary::MatchOptions dictation_match_options(DictationApp& app, const settings::AppSettings& settings) {
  dictionary::DictationModels models;
  if (app.transcription) models.loaded_model = app.transcription->current_model();
  if (const auto manager = app.models) {
    models.find_model = [manager](std::string_view id) -> std::optional<dictionary::SpeechModelLanguages> {
      auto info = manager->find_model(id);
      if (!info) return std::nullopt;
      return dictionary::SpeechModelLanguages{std::move(info->supported_languages), info->supports_language_detection};
    };
  }
  return dictionary::dictation_match_options(settings.selected_language, settings.selected_model, models);
}

bool editor_will_run(DictationApp& app, const settings::AppSettings& settings) {
  const auto* mode = selected_mode(settings);
  if (!mode || !mode->uses_llm || !app.editor) return false;
  return editor_readiness(settings, *app.editor) == EditorReadiness::Ready;
}

bool editor_notice_due(EditorApp& editor, const settings::AppSettings& s, bool editor_not_set_up, std::int64_t now) {
  if (!editor_not_set_up || !post_process_blocked(editor, s)) return false;
  if (s.editor_notice_shown > 9 || s.editor_notice_closed > 2) return false;
  return s.editor_notice_shown <= 2 || !s.editor_notice_last_shown_at || now - *s.editor_notice_last_shown_at >= 86'400;
}

PostProcessStepResult run_post_process_step(DictationApp& app, const settings::AppSettings& settings,
                                            const std::string& text) {
  PostProcessStepResult out;
  out.text = text;
  const auto* mode = selected_mode(settings);
  out.requested = mode && mode->uses_llm;
  if (!app.editor) return out;
  auto result = post_process_transcription(settings, *app.editor, text, true, false, dictation_match_options(app, settings));
  out.text = std::move(result.text);
  out.requested = result.post_process_requested;
  out.post_processed_text = std::move(result.post_processed_text);
  out.prompt_name = std::move(result.post_process_prompt);
  out.prompt_id = std::move(result.post_process_prompt_id);
  out.dictionary_changes = std::move(result.dictionary_changes);
  out.notice = std::move(result.notice);
  out.editor_not_set_up = result.editor_not_set_up;
  return out;
}

}  // namespace vireth::actions

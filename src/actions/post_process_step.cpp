// The post-processing step of a dictation.
#include "actions/post_process_step.h"

namespace vireth::actions {

const settings::LLMPrompt* selected_mode(const settings::AppSettings& settings) {
  if (!settings.post_process_selected_prompt_id) return nullptr;
  for (const auto& prompt : settings.post_process_prompts)
    if (prompt.id == *settings.post_process_selected_prompt_id) return &prompt;
  return nullptr;
}

bool editor_will_run(DictationApp&, const settings::AppSettings& settings) {
  const auto* mode = selected_mode(settings);
  return mode && mode->uses_llm && settings.post_process_enabled;
}

PostProcessStepResult run_post_process_step(DictationApp& app, const settings::AppSettings& settings,
                                            const std::string& text) {
  PostProcessStepResult out;
  out.text = text;
  const auto* mode = selected_mode(settings);
  out.requested = mode && mode->uses_llm;
  (void)app;
  return out;
}

}  // namespace vireth::actions

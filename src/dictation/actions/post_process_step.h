// The dictation's post-processing step as the task calls it: the selected mode, whether it asks
// for the AI editor, and the pass's result in the form History stores it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dictation/actions/dictation_app.h"
#include "learning/dictionary/words.h"
#include "history/history_manager/history_manager.h"

namespace vireth::actions {

struct PostProcessStepResult {
  std::string text;         // the final text
  bool requested = false;   // the mode asked for the AI editor
  std::optional<std::string> post_processed_text;
  std::optional<std::string> prompt_name;
  std::optional<std::string> prompt_id;
  std::vector<history::AppliedChange> dictionary_changes;
  std::optional<std::string> notice;  // the overlay notice kind the pass gave
  bool editor_not_set_up = false;     // the mode wanted the AI editor, which is not set up
};

// The selected mode of the settings; null when none is selected or it is not in the list.
const settings::LLMPrompt* selected_mode(const settings::AppSettings& settings);

// Whether the AI editor will rewrite this dictation (the display then switches to working).
bool editor_will_run(DictationApp& app, const settings::AppSettings& settings);
// The personal dictionary's match options for the dictation's language: the settings' language
// and the loaded (else the selected) speech model as the transcription and model managers know it.
dictionary::MatchOptions dictation_match_options(DictationApp& app, const settings::AppSettings& settings);

// Whether the overlay's AI-editor notice is due after a dictation whose mode wanted the AI editor
// that is not set up (`editor_not_set_up`): AI editing is skipped for lack of the local editor and
// the notice has not been shown too often: at most ten showings and three closings, and after the
// third showing at most one a day. `now` is Unix seconds.
bool editor_notice_due(EditorApp& editor, const settings::AppSettings& settings, bool editor_not_set_up, std::int64_t now);

// Runs the AI-editor pass when the application has its services; otherwise keeps the text.
PostProcessStepResult run_post_process_step(DictationApp& app, const settings::AppSettings& settings,
                                            const std::string& text);

}  // namespace vireth::actions

// The last text step of a dictation before History and paste: the personal dictionary, the
// Chinese script variant, settling spoken self-corrections and, when the dictation's mode uses
// it and it is ready, the local AI editor with the guards over its output. It never fails: every
// problem ends in a result that keeps the best text so far and a notice for the overlay.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dictation/actions/editor_app.h"
#include "dictation/actions/editor_readiness.h"
#include "learning/dictionary/dictionary.h"
#include "core/settings/app_settings.h"

namespace vireth::actions {

struct PostProcessResult {
  std::string dictionary_text;                          // right after the first dictionary pass
  std::vector<dictionary::AppliedChange> dictionary_changes;  // first pass, then the second
  std::string text;                                     // what is saved and inserted
  std::optional<std::string> post_processed_text;       // the pass changed the text beyond the dictionary
  std::optional<std::string> post_process_prompt;       // prompt text of the mode whose output was used
  std::optional<std::string> post_process_prompt_id;    // the mode that shaped the text
  bool post_process_requested = false;
  bool editor_not_set_up = false;
  EditorReadiness readiness = EditorReadiness::Ready;
  std::optional<std::string> notice;  // overlay notice kind: "echoed", "rejected", "post_process_failed", …
};

// Runs the pass on the calling thread, blocking while the editor requests run (callers run it as
// a task of the runtime). `settings` is the copy this run keeps; `quiet` suppresses the pass's
// events and the record of dictionary use. `match_options` are the dictionary's options for the
// dictation's language and speech model; without them the settings' language alone decides.
PostProcessResult post_process_transcription(settings::AppSettings settings, EditorApp& app, std::string text,
                                             bool allow_ai_editor, bool quiet,
                                             std::optional<dictionary::MatchOptions> match_options = std::nullopt);

}  // namespace vireth::actions

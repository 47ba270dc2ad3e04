// What re-running a mode over a stored text, and a retry, need of the dictation pipeline's
// post-processing pass and its AI editor state. The shell implements PostProcessingPass over the
// dictation's pass; MissingPostProcessing serves where no dictation runs and reports the AI
// editor as "off", so every re-run answers "ai_editor_unavailable:off" and nothing is stored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/settings/app_settings.h"
#include "learning/dictionary/dictionary.h"

namespace vireth::history {

// The AI editor states, in the pipeline's order.
inline constexpr std::string_view kEditorReady = "ready";

struct ProcessOutput {
  std::string final_text;
  std::optional<std::string> post_processed_text;
  std::optional<std::string> post_process_prompt;
  std::optional<std::string> post_process_prompt_id;  // set only when the mode was applied
  std::string editor_state;                           // off, not_set_up, …, ready
  bool edit_failed = false;
  std::vector<dictionary::AppliedChange> applied_changes;  // the personal dictionary's fixes, in text order
};

// Must outlive the commands that use it; every member may be called from any thread.
class PostProcessingPass {
 public:
  virtual ~PostProcessingPass() = default;
  // Waits while the state is being determined.
  virtual std::string ai_editor_state(const settings::AppSettings& snapshot) = 0;
  virtual ProcessOutput process_transcription_output(const settings::AppSettings& snapshot, const std::string& text,
                                                     bool post_process_requested, bool preview) = 0;
};

class MissingPostProcessing final : public PostProcessingPass {
 public:
  std::string ai_editor_state(const settings::AppSettings&) override { return "off"; }
  ProcessOutput process_transcription_output(const settings::AppSettings&, const std::string& text, bool,
                                             bool) override {
    return {text, std::nullopt, std::nullopt, std::nullopt, "off", false, {}};
  }
};

}  // namespace vireth::history

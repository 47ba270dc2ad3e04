// The History page's services of a desktop run (see history_services.h).
#include "shell/program/history_services.h"

#include "dictation/actions/dictation_outcomes.h"
#include "dictation/actions/editor_readiness.h"
#include "dictation/actions/post_process.h"
#include "dictation/actions/post_process_step.h"
#include "dictation/actions/transcription_finish.h"
#include "history/history_manager/post_processing.h"
#include "history/history_manager/stored_transcription.h"
#include "pages/commands/history/history_commands.h"
#include "shell/program/dictation_wiring.h"
#include "dictation/stored_recording/stored_recording.h"
#include "shell/program/wiring_check.h"

namespace vireth::shell {
namespace {

// The dictation's post-processing pass over a stored text: the personal dictionary with the
// dictation's match options, the Chinese script and, when asked for and ready, the AI editor.
// A preview is quiet: it sends no events and counts no dictionary use.
class DictationPostProcessing final : public history::PostProcessingPass {
 public:
  explicit DictationPostProcessing(DictationWiring& dictation) : dictation_(dictation) {}

  std::string ai_editor_state(const settings::AppSettings& snapshot) override {
    return std::string(actions::readiness_name(actions::editor_readiness(snapshot, dictation_.editor())));
  }

  history::ProcessOutput process_transcription_output(const settings::AppSettings& snapshot, const std::string& text,
                                                      bool post_process_requested, bool preview) override {
    auto options = actions::dictation_match_options(dictation_.dictation(), snapshot);
    auto r = actions::post_process_transcription(snapshot, dictation_.editor(), text, post_process_requested, preview,
                                                 std::move(options));
    history::ProcessOutput out;
    out.final_text = std::move(r.text);
    out.post_processed_text = std::move(r.post_processed_text);
    out.post_process_prompt = std::move(r.post_process_prompt);
    out.post_process_prompt_id = std::move(r.post_process_prompt_id);
    out.applied_changes = std::move(r.dictionary_changes);
    out.editor_state = std::string(actions::readiness_name(r.readiness));
    out.edit_failed = r.notice == "post_process_failed";
    return out;
  }

 private:
  DictationWiring& dictation_;
};

// Filled by its constructor, made once by `make_history_services` below (from
// `shell::start_command_surface` in command_surface.cpp): the stand-ins of history_manager only
// when the run has no dictation or no transcription manager.
struct HistoryServices {
  HistoryServices(App& app, DictationWiring* dictation)
      : post_processing(dictation ? std::unique_ptr<history::PostProcessingPass>(new DictationPostProcessing(*dictation))
                                  : std::make_unique<history::MissingPostProcessing>()),
        transcription(stored_transcription(app, dictation, *post_processing)),
        context{*app.history, *transcription, *post_processing, *app.runtime} {}

  static std::unique_ptr<history::StoredTranscription> stored_transcription(App& app, DictationWiring* dictation,
                                                                            history::PostProcessingPass& pass) {
    if (!app.transcription) return std::make_unique<history::MissingTranscriptionManager>();
    transcription::StoredRecordingServices services;
    services.runtime = app.runtime.get();
    services.post_processing = &pass;
    services.pasteboard = &app.platform->pasteboard();
    if (dictation)
      services.report_failure = [dictation](const std::string& error) {
        actions::report_transcription_failure(dictation->dictation(), error, actions::engine_view(dictation->dictation()).backend);
      };
    return std::make_unique<transcription::ManagerStoredTranscription>(*app.transcription, std::move(services));
  }

  std::unique_ptr<history::PostProcessingPass> post_processing;
  std::unique_ptr<history::StoredTranscription> transcription;
  commands::HistoryCommandContext context;
};
// A field added above is added to the check in `add_history_records` too.
static_assert(sizeof(HistoryServices) == 2 * sizeof(void*) + sizeof(commands::HistoryCommandContext));

HistoryServices* made_history_services = nullptr;  // the one start-up made

}  // namespace

commands::HistoryCommandContext* make_history_services(App& app, DictationWiring* dictation) {
  if (!app.history || !app.runtime) return nullptr;
  auto* services = new HistoryServices(app, dictation);  // lives until the process ends
  made_history_services = services;
  return &services->context;
}

void add_history_records(WiringCheck& check) {
  const auto* made = made_history_services;
  if (!made) {
    check.missing("HistoryServices");
    return;
  }
  // Not an aggregate: its slots are empty when they hold the stand-ins of a run without them.
  auto& report = check.open("HistoryServices", 3);
  const auto* pass = dynamic_cast<const DictationPostProcessing*>(made->post_processing.get());
  const auto* stored = dynamic_cast<const transcription::ManagerStoredTranscription*>(made->transcription.get());
  report.named = {"post_processing", "transcription", "context"};
  if (!pass) report.empty.emplace_back("post_processing");
  if (!stored) report.empty.emplace_back("transcription");
  if (stored) check.record("StoredRecordingServices", stored->services());
  else check.missing("StoredRecordingServices");
}

}  // namespace vireth::shell

// Stored recordings transcribed again through the manager.
#include "dictation/stored_recording/stored_recording.h"

#include <algorithm>
#include <thread>

#include "dictation/actions/session_cut_plan.h"
#include "transcription/transcription_manager/recording_driver.h"
#include "transcription/whole_pass/decode_progress.h"

namespace vireth::transcription {

settings::AppSettings ManagerStoredTranscription::settings() const {
  if (auto* store = manager_.context().store)
    if (auto read = store->get_settings()) return *read;
  return {};
}

history::Result<std::string> ManagerStoredTranscription::transcribe_stored_recording(std::vector<float> samples,
                                                                                     const std::string& progress_key) {
  manager_.load_model_async();
  const auto snapshot = settings();
  actions::EngineView engine;
  if (const auto info = manager_.model_manager()->find_model(snapshot.selected_model)) engine.model_streams = info->supports_streaming;
  if (const auto native = manager_.native_model(); native && *native) {
    engine.backend = (*native)->backend;
    engine.engine_threads =
        static_cast<std::uint32_t>(std::max(0, manager_.context().decode_threads_for(snapshot.selected_model, (*native)->backend)));
  }
  engine.online_processors = std::thread::hardware_concurrency();
  actions::session_cut_plan(snapshot, engine);

  // The emitter holds the bus without owning it: the manager's context outlives the decode.
  const std::shared_ptr<events::EventBus> bus(std::shared_ptr<void>(), manager_.context().events);
  auto task = services_.runtime->spawn_blocking(
      [samples = std::move(samples), manager = manager_, hook = whole_pass::DecodeProgressEmitter(bus, progress_key)]() mutable {
        return redecode_task(std::move(samples), std::move(manager), std::move(hook));
      });
  auto outcome = task.get();
  if (!outcome) return std::unexpected("Transcription task panicked: " + outcome.error());
  if (!*outcome) {
    services_.report_failure(outcome->error());
    return std::unexpected(outcome->error());
  }
  return std::move(**outcome);
}

history::Result<history::PostProcessOutcome> ManagerStoredTranscription::run_post_process_step(const std::string& text,
                                                                                               bool ai_editing_requested) {
  if (services_.post_processing == nullptr) return std::unexpected(std::string("The post-processing pass is not available"));
  const auto out = services_.post_processing->process_transcription_output(settings(), text, ai_editing_requested, false);
  history::PostProcessOutcome outcome;
  outcome.transcription_text = text;
  outcome.applied_changes = out.applied_changes;
  outcome.output_text = out.final_text;
  outcome.post_processed_text = out.post_processed_text;
  outcome.prompt_name = out.post_process_prompt;
  outcome.prompt_id = out.post_process_prompt_id;
  outcome.ai_editing_requested = ai_editing_requested;
  return outcome;
}

history::Status ManagerStoredTranscription::write_clipboard(const std::string& text) {
  if (services_.pasteboard == nullptr) return std::unexpected(std::string("the clipboard is not available"));
  platform::PasteboardItem item;
  item.entries.push_back({platform::kPlainTextType, text});
  if (services_.pasteboard->write({item}) < 0) return std::unexpected(std::string("the clipboard could not be written"));
  return {};
}

}  // namespace vireth::transcription

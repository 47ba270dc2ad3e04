// Engine runs shared by the rolling worker and the recording drivers.
#include "transcription/transcription_manager/engine_runs.h"

#include "core/decode_config/model_language.h"

namespace vireth::transcription {

namespace tb = transcribe::binding;

std::string language_for(const TranscriptionManager& manager, const settings::AppSettings& settings,
                         std::string_view model_id, const NativeModel& model) {
  if (!manager.model_manager()->find_model(model_id)) return settings.selected_language;
  std::vector<std::string_view> languages(model.capabilities.languages.begin(), model.capabilities.languages.end());
  return decode_config::resolve_model_language(settings.selected_language, languages, model.capabilities.lang_detect != 0);
}

stitcher::Decoded collect_run_output(const tb::TranscriptionResult& result) {
  stitcher::Decoded out{result.text, std::nullopt};
  if (result.text.find_first_not_of(" \t\r\n") == std::string::npos) {
    out.words.emplace();
  } else if (result.timestamps >= 3 && !result.words.empty()) {
    out.words.emplace();
    for (const auto& w : result.words) out.words->push_back({w.text, w.t0_ms, w.t1_ms});
  }
  return out;
}

tb::RunOptions to_run_options(const whole_pass::RunParameters& params, bool whisper_model) {
  tb::RunOptions options;
  options.language = params.language;
  options.target_language = params.target_language;
  options.task = static_cast<std::uint8_t>(params.task);
  options.whisper_model = whisper_model;
  if (params.initial_prompt) {
    options.whisper.emplace();
    options.whisper->initial_prompt = params.initial_prompt;
  }
  return options;
}

whole_pass::EngineRun session_engine_run(tb::Session& session, bool whisper_model) {
  return [&session, whisper_model](std::span<const float> samples, const whole_pass::RunParameters& params)
             -> std::expected<stitcher::Decoded, whole_pass::RunError> {
    try {
      auto r = session.run(samples, to_run_options(params, whisper_model));
      if (!r) return std::unexpected(whole_pass::RunError{r.error().text(), r.error().kind == tb::ErrorKind::ModelBusy});
      return collect_run_output(*r);
    } catch (const std::exception& e) {
      return std::unexpected(whole_pass::RunError{std::string("Transcription engine panicked: ") + e.what()});
    }
  };
}

}  // namespace vireth::transcription

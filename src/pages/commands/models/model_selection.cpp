// Choosing the speech model in use.
#include "pages/commands/models/model_selection.h"

#include <fmt/format.h>

#include "core/catalog/engine.h"
#include "core/decode_config/decode_config.h"
#include "core/logging/log.h"
#include "transcription/transcription_manager/model_state_event.h"

namespace vireth::commands {
namespace {

using catalog::SpeechEngineChoice;

void run_follow_up(const ModelSelection& s, bool prewarm) {
  if (!s.follow_up) return;
  if (s.follow_up->recompute_decode_plan) s.follow_up->recompute_decode_plan();
  if (prewarm && s.follow_up->prewarm_and_speed_test) s.follow_up->prewarm_and_speed_test();
}

// The catalogue model id each named engine stands for.
std::optional<std::string_view> engine_model_id(SpeechEngineChoice choice) {
  switch (choice) {
    case SpeechEngineChoice::English: return decode_config::kEnglishModel;
    case SpeechEngineChoice::EnglishLight: return decode_config::kEnglishLightModel;
    case SpeechEngineChoice::ManyLanguages: return decode_config::kStreamingModel;
    case SpeechEngineChoice::ManyLanguagesExtended: return decode_config::kExtendedModel;
    case SpeechEngineChoice::Automatic:
    case SpeechEngineChoice::Custom: break;
  }
  return std::nullopt;
}

}  // namespace

wire::Status select_model(const ModelSelection& s, std::string_view id_view) {
  const std::string id(id_view);
  auto slot = s.transcription.try_begin_loading();  // freed when this function returns
  if (!slot) return std::unexpected(std::string(kModelLoadInProgress));
  const auto info = s.models.find_model(id);
  if (!info) return std::unexpected("Model not found: " + id);
  if (info->coming_soon) return std::unexpected(info->name + " is not available on this computer yet");
  if (!info->is_downloaded) return std::unexpected("Model not downloaded: " + id);

  std::string old_model;
  bool old_onboarding = false;
  auto saved = s.store.update_settings([&](settings::AppSettings& a) {
    old_model = a.selected_model;
    old_onboarding = a.onboarding_completed;
    a.selected_model = id;
    a.onboarding_completed = true;
    a.model_retired_notice.reset();
    return true;
  });
  if (!saved) return std::unexpected(saved.error());

  if (saved->model_unload_timeout == settings::ModelUnloadTimeout::Immediately) {
    transcription::emit_model_state_changed(s.events, {"selection_changed", id, info->name, std::nullopt});
    VIRETH_INFO(kModelCommandsTarget, "Model selection changed to {} (not loading \u2014 unload set to Immediately).", id);
    return {};
  }
  auto loaded = s.transcription.load_model(id);
  if (loaded) return {};
  // The load failed: the previous choice comes back; the retired-model notice stays cleared.
  auto restored = s.store.update_settings([&](settings::AppSettings& a) {
    a.selected_model = old_model;
    a.onboarding_completed = old_onboarding;
    return true;
  });
  if (!restored) VIRETH_WARN(kModelCommandsTarget, "Failed to restore the previous model selection: {}", restored.error());
  return std::unexpected(loaded.error());
}

wire::Status apply_speech_engine(const ModelSelection& s) {
  const auto settings = s.store.get_settings();
  if (!settings) return std::unexpected(settings.error());
  const auto target = decode_config::model_id_for_speech_engine(settings->speech_engine, settings->selected_language);
  if (!target || *target == settings->selected_model) return {};
  const auto info = s.models.find_model(*target);
  if (!info || !info->is_downloaded || info->coming_soon) return {};
  if (s.recording && s.recording->is_recording()) {
    VIRETH_INFO(kModelCommandsTarget, "Speech engine change to {} waits: a recording is running", *target);
    return {};
  }
  if (auto selected = select_model(s, *target); !selected) {
    if (selected.error() != kModelLoadInProgress) return selected;
    VIRETH_INFO(kModelCommandsTarget, "Speech engine change to {} left to the load in progress", *target);
    return {};
  }
  run_follow_up(s, true);
  return {};
}

wire::Status set_active_model(const ModelSelection& s, std::string_view model_id) {
  SpeechEngineChoice choice{};
  if (!catalog::read_value(wire::Json(std::string(model_id)), choice)) {
    auto selected = select_model(s, model_id);
    run_follow_up(s, selected.has_value());
    return selected;
  }
  if (choice == SpeechEngineChoice::Custom) return std::unexpected(std::string("A custom engine is chosen by adding its file"));
  if (const auto engine_model = engine_model_id(choice)) {
    const auto info = s.models.find_model(*engine_model);
    if (!info || info->coming_soon) {
      return std::unexpected(std::string("This speech engine is not available on this computer yet"));
    }
    // Not on disk and nowhere to download it from: saving the choice would leave the model in use
    // as it is with nothing to show for the click, so the choice is refused and the reason said.
    if (!info->is_downloaded && (!info->source.is_url || info->source.url.empty())) {
      VIRETH_WARN(kModelCommandsTarget, "Speech engine {} not chosen: {} is not on this computer and this build has no download source for it",
                  model_id, info->name);
      return std::unexpected(fmt::format("No download source for model {}: {} is not in this build; a speech model file put into the models folder is used instead",
                                         info->id, info->name));
    }
  }
  auto saved = s.store.update_settings([&](settings::AppSettings& a) {
    a.speech_engine = choice;
    a.model_retired_notice.reset();
    return true;
  });
  if (!saved) return std::unexpected(saved.error());
  return apply_speech_engine(s);
}

}  // namespace vireth::commands

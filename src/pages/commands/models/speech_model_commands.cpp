// The speech model commands.
#include <optional>
#include <string>

#include "core/bridge/arguments.h"
#include "pages/commands/models/model_commands.h"
#include "pages/commands/models/model_selection.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

Answer null_or_error(const wire::Status& done) {
  if (!done) return std::unexpected(done.error());
  return OrderedJson();
}

OrderedJson text_or_null(const std::optional<std::string>& text) { return text ? OrderedJson(*text) : OrderedJson(); }

// The `modelId` argument, then `body` with the model manager.
template <class Body>
Answer with_model_id(const Arguments& a, Body body) {
  auto id = a.value<std::string>("modelId");
  if (!id) return std::unexpected(id.error());
  VIRETH_SERVICE(models, model::ModelManager, "modelManager");
  return body(models, *id);
}

Answer download_model(const Arguments& a) {
  auto id = a.value<std::string>("modelId");
  if (!id) return std::unexpected(id.error());
  VIRETH_SERVICE(models, model::ModelManager, "modelManager");
  VIRETH_SERVICE(events, events::EventBus, "app");
  auto downloaded = models.download_model_files(*id);
  if (downloaded) return OrderedJson();
  events::Payload payload;
  payload["model_id"] = *id;
  payload["error"] = downloaded.error();
  (void)events.emit("model-download-failed", std::move(payload));
  return std::unexpected(downloaded.error());
}

Answer set_active_model_command(const Arguments& a) {
  auto id = a.value<std::string>("modelId");
  if (!id) return std::unexpected(id.error());
  VIRETH_SERVICE(store, settings::SettingsStore, "store");
  VIRETH_SERVICE(models, model::ModelManager, "modelManager");
  VIRETH_SERVICE(transcription, transcription::TranscriptionManager, "transcriptionManager");
  VIRETH_SERVICE(recording, audio::AudioRecordingManager, "audioManager");
  VIRETH_SERVICE(events, events::EventBus, "app");
  // Nothing follows a switch where set-up registered no follow-up.
  const auto follow_up = a.service<ModelSwitchFollowUp>("followUp");
  const ModelSelection selection{store, models, transcription, &events, &recording, follow_up ? *follow_up : nullptr};
  return null_or_error(set_active_model(selection, *id));
}

Answer rescan_local_models(const Arguments& a) {
  VIRETH_SERVICE(models, model::ModelManager, "modelManager");
  VIRETH_SERVICE(runtime, runtime::Runtime, "app");
  auto rescan = runtime.spawn_blocking([&models] { models.rescan_models(); });
  if (auto ended = rescan.get(); !ended) return std::unexpected("rescan task panicked: " + ended.error());
  return OrderedJson();
}

constexpr CommandRow kSpeechRows[] = {
    {"get_available_models", true,
     [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(models, model::ModelManager, "modelManager");
       OrderedJson list = OrderedJson::array();
       for (const auto& info : models.list_models()) list.push_back(model::to_json(info));
       return list;
     },
     ResultForm::value_or_error, "", "list of ModelInfo"},
    {"get_model_info", true,
     [](const Arguments& a) {
       return with_model_id(a, [](model::ModelManager& models, const std::string& id) -> Answer {
         const auto info = models.find_model(id);
         return info ? model::to_json(*info) : OrderedJson();
       });
     },
     ResultForm::value_or_error, "modelId: string", "ModelInfo or null"},
    {"download_model", true, download_model, ResultForm::value_or_error, "modelId: string", "null"},
    {"delete_model", true,
     [](const Arguments& a) {
       return with_model_id(a, [](model::ModelManager& models, const std::string& id) {
         return null_or_error(models.delete_model(id));
       });
     },
     ResultForm::value_or_error, "modelId: string", "null"},
    {"cancel_download", true,
     [](const Arguments& a) {
       return with_model_id(a, [](model::ModelManager& models, const std::string& id) -> Answer {
         models.cancel_download(id);
         return OrderedJson();
       });
     },
     ResultForm::value_or_error, "modelId: string", "null"},
    {"set_active_model", true, set_active_model_command, ResultForm::value_or_error, "modelId: string", "null"},
    {"get_current_model", true,
     [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(store, settings::SettingsStore, "store");
       auto s = store.get_settings();
       if (!s) return std::unexpected(s.error());
       return OrderedJson(s->selected_model);
     },
     ResultForm::value_or_error, "", "string"},
    {"get_transcription_model_status", true,
     [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(transcription, transcription::TranscriptionManager, "transcriptionManager");
       return text_or_null(transcription.current_model());
     },
     ResultForm::value_or_error, "", "string or null"},
    // True while no model is current, also when no load runs at all.
    {"is_model_loading", true,
     [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(transcription, transcription::TranscriptionManager, "transcriptionManager");
       return OrderedJson(!transcription.current_model().has_value());
     },
     ResultForm::value_or_error, "", "boolean"},
    {"rescan_local_models", true, rescan_local_models, ResultForm::value_or_error, "", "null"},
    {"get_model_load_status", false,
     [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(transcription, transcription::TranscriptionManager, "transcriptionManager");
       bool loaded = false;
       {
         auto slot = transcription.lock_engine();
         // An empty slot still counts as loaded while a worker has borrowed the engine.
         loaded = slot->has_value() || transcription.engine_holder().load() != 0;
       }
       OrderedJson answer;
       answer["is_loaded"] = loaded;
       answer["current_model"] = text_or_null(transcription.current_model());
       return answer;
     },
     ResultForm::value_or_error, "", "ModelLoadStatus"},
    {"unload_model_manually", false,
     [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(transcription, transcription::TranscriptionManager, "transcriptionManager");
       transcription.unload_model();
       return OrderedJson();
     },
     ResultForm::value_or_error, "", "null"},
};

}  // namespace

std::span<const CommandRow> model_command_rows() { return kSpeechRows; }

}  // namespace vireth::commands

// Choosing the speech model in use: `select_model` switches to one model (settings first, then the
// load, with the previous choice put back when the load fails), and `apply_speech_engine` brings
// the selected model in line with the saved speech-engine choice. Both are shared by the model
// commands and the other places that switch models (the first run, a change of the dictation
// language).
//
// Thread rules: may run on any thread. One selection runs at a time: a second one fails at once
// with "Model load already in progress" rather than waiting (the transcription manager's load slot).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/events/events.h"
#include "core/json_wire/wire.h"
#include "audio/audio_manager/recording_manager.h"
#include "models/model_manager/model_manager.h"
#include "transcription/transcription_manager/transcription_manager.h"
#include "core/settings/store.h"

namespace vireth::commands {

inline constexpr std::string_view kModelCommandsTarget = "vireth_app_lib::commands::models";
inline constexpr std::string_view kModelLoadInProgress = "Model load already in progress";

// What follows a switch of the model in use; set-up registers it as a service. Either may be
// left empty.
struct ModelSwitchFollowUp {
  std::function<void()> recompute_decode_plan;  // the dictation's decode plan for the model now in use
  std::function<void()> prewarm_and_speed_test;  // the pre-warm and speed self-test thread
};

// The services a selection reaches; each must outlive the call. `recording` and `follow_up` may
// be null (no recording runs; nothing follows).
struct ModelSelection {
  settings::SettingsStore& store;
  model::ModelManager& models;
  const transcription::TranscriptionManager& transcription;
  events::EventBus* events = nullptr;
  const audio::AudioRecordingManager* recording = nullptr;
  const ModelSwitchFollowUp* follow_up = nullptr;
};

// Switches the model in use to `id`, holding the load slot throughout.
wire::Status select_model(const ModelSelection& selection, std::string_view id);

// Switches to the model the saved speech-engine choice stands for when it differs from the
// selected one, is on disk and offered here, and no recording runs. A selection already in
// progress is left to finish and counts as success.
wire::Status apply_speech_engine(const ModelSelection& selection);

// The page command: a speech-engine choice name ("automatic", "english", …) is saved and applied;
// any other text is a model id and is selected. A named engine whose model is neither on disk nor
// downloadable in this build is refused with a "No download source for model" error.
wire::Status set_active_model(const ModelSelection& selection, std::string_view model_id);

}  // namespace vireth::commands

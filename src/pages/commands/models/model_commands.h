// The speech model commands (the list, one model's record, downloads, deletion, choosing the model
// in use, its load state, unloading, rescanning the models folder) and the AI editor model
// commands (whether this system can run the editor; starting, pausing, resuming and reading its
// model's download). All run as tasks except get_model_load_status, unload_model_manually and
// get_ai_editor_support, which run at once on the main thread.
//
// Services they declare: settings::SettingsStore ("store"), model::ModelManager ("modelManager"),
// transcription::TranscriptionManager ("transcriptionManager"), audio::AudioRecordingManager
// ("audioManager"), events::EventBus and runtime::Runtime ("app"), app::AppHandle ("app") and
// model_download::EditorDownloadManager ("manager"); ModelSwitchFollowUp when set-up registered
// one.
#pragma once

#include <span>

#include "core/bridge/dispatcher.h"

namespace vireth::commands {

std::span<const CommandRow> model_command_rows();
std::span<const CommandRow> editor_model_command_rows();

}  // namespace vireth::commands

// Keeping the local model server in step with the settings: at launch (and once the editor model
// is installed) start the editor in the background so the first run can switch to Clean, or only
// warm the editor for the active mode; the launch's own start of the server for the active mode;
// and stop the server when the computer became too slow.
#pragma once

#include "dictation/actions/editor_app.h"

namespace vireth::actions {

inline constexpr std::string_view kFirstRunTarget = "vireth_app_lib::first_run";

// Returns at once; the start runs on the runtime.
void first_run_ai_editor_ready(EditorApp& app);

// The launch's look at the local model server, on the runtime's blocking pool (returns at once):
// ends the servers an earlier run left behind, then starts the server with the local editor
// model when the active mode needs it and the editor can run here; otherwise logs "ollama
// sidecar: not starting at launch (…)".
void sidecar_launch_check(EditorApp& app);

// Stops the local model server (a polite stop, then a forced one); blocks until it has stopped.
void stop_local_editor_task(ollama::SidecarManager& manager);

}  // namespace vireth::actions

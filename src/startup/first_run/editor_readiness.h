// The AI editor the first run offers: when it may run for the active mode, its background start,
// the editor download started from the first run and resumed at later launches (after the speech
// model is on disk), the speech model's load during the first run, and the moment the downloaded
// editor first works, when the first run's promise is kept: the active mode becomes Clean once.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "startup/first_run/first_run_app.h"
#include "models/llm_client/ai_mode_block.h"

namespace vireth::first_run {

// The pause of the Clean switch while a recording goes on.
inline constexpr std::chrono::milliseconds kCleanSwitchPause{500};
inline constexpr std::string_view kLaunchLoadFailed = "First run: could not switch to the speech engine at launch: ";
inline constexpr std::string_view kDownloadLoadFailed =
    "First run: could not switch to the downloaded speech engine: ";

// The local editor model to start for the active mode, or none when it cannot or need not run.
std::optional<std::string> resolve_ai_editor_choice(FirstRunApp& app, const settings::AppSettings& settings);
// Starts the local model server for the active mode in the background when it should run.
void warm_ai_editor_for_mode(FirstRunApp& app);
// The launch check's probe of an installed editor: ready when the server runs, else started.
void probe_editor_readiness(FirstRunApp& app, std::string model);
// Each successful start of the local model server. The Clean switch runs on a detached thread.
void on_editor_ready(FirstRunApp& app);
// True when the selected speech engine's model is on disk, or cannot be told.
bool speech_engine_on_disk(FirstRunApp& app);
// After a speech model download completed.
void after_speech_model_download(FirstRunApp& app);
// Resumes an editor download the user started, where it can run; failures are logged.
void resume_editor_download(FirstRunApp& app);
// Starts loading the selected speech model; a failure is logged as `log_text` and the error.
void load_speech_model_for_first_run(FirstRunApp& app, std::string_view log_text);

// Commands.
wire::Result<model_download::ModelDownloadStatus> first_run_editor_download(FirstRunApp& app);
bool ai_editor_ready(FirstRunApp& app);
std::optional<llm_client::AiModeBlock> get_ai_modes_status(FirstRunApp& app);

// The wire form of a mode block: {"kind": "downloading", "percent": 40}, {"kind": "not_set_up"},
// {"kind": "too_slow"} or {"kind": "other", "code": "off"}.
wire::OrderedJson to_json(const llm_client::AiModeBlock& block);

}  // namespace vireth::first_run

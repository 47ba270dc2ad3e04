// What the first-run code reaches of the application: the handle (settings store, machine facts,
// events to the pages), the platform's permission states, the task runtime, and the services of
// other subsystems that the shell keeps as managed state. Each service is a slot the shell fills
// at start-up; an empty slot is a service not in the application's state (yet), which each
// operation treats as its Part says.
//
// Thread rules: slots are filled before the first command arrives and not changed after; every
// operation may be called from any thread. Must outlive every operation and thread that got it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/app_handle.h"
#include "models/model_download_manager/editor_download.h"
#include "models/ollama_manager/sidecar_manager.h"
#include "platform/permissions.h"
#include "core/runtime/runtime.h"

namespace vireth::first_run {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::first_run";

// Now in whole seconds since the Unix epoch; 0 when the clock is before 1970.
inline std::int64_t unix_now() {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return now.count() > 0 ? std::int64_t{now.count()} : std::int64_t{0};
}

// A press or release as the transcription coordinator receives it.
struct CoordinatorPress {
  std::string binding_id;
  std::string source;
  bool pressed = false;
  bool push_to_talk = false;
  bool operator==(const CoordinatorPress&) const = default;
};

// A History row as the first run reads it back.
struct HistoryRow {
  std::string transcription_text;
  std::int64_t timestamp = 0;  // unix seconds
};

// The editor download's bytes, for its start line.
struct EditorBytes {
  std::uint64_t on_disk = 0;
  std::uint64_t total = 0;
};

// Made and filled by `start_first_run` in src/shell/program/run.cpp.
class FirstRunApp {
 public:
  // `app`, `permissions` and `runtime` must outlive this object.
  FirstRunApp(app::AppHandle& app, platform::Permissions& permissions, runtime::Runtime& runtime)
      : app_(app), permissions_(permissions), runtime_(runtime) {}
  FirstRunApp(const FirstRunApp&) = delete;
  FirstRunApp& operator=(const FirstRunApp&) = delete;

  app::AppHandle& app() const { return app_; }
  settings::SettingsStore& store() const { return app_.store(); }
  platform::Permissions& permissions() const { return permissions_; }
  runtime::Runtime& runtime() const { return runtime_; }

  // The transcription coordinator's send; empty while no coordinator is in the state.
  std::function<void(const CoordinatorPress&)> coordinator_send;
  // Reads a row of the history database (read_history_entry): none when the row does not exist,
  // the error's text when the read fails. Empty while no history manager is in the state.
  std::function<wire::Result<std::optional<HistoryRow>>(std::int64_t id)> read_history_row;

  // The model manager: whether a model id is downloaded; none when the manager does not know the
  // id. Empty while no model manager is in the state.
  std::function<std::optional<bool>(std::string_view model_id)> model_downloaded;
  // Starts loading the selected speech model (the model commands' start_model_load).
  std::function<wire::Status()> start_model_load = [] { return wire::Status(); };
  // Runs once the first run has reached its end: the model manager's auto-selection (it waits
  // for onboarding to be complete), then the load of what it selected.
  std::function<void()> finished = [] {};

  // The editor download manager; the three are empty while it is not in the state.
  std::function<std::expected<model_download::ModelDownloadStatus, std::string>()> start_editor_download;
  std::function<std::expected<model_download::ModelDownloadStatus, std::string>()> editor_download_status;
  std::function<EditorBytes()> editor_download_bytes;

  // The local model server's manager; both are empty while it is not in the state. The start
  // runs in the background and calls on_editor_ready once the server is up.
  std::function<ollama::SidecarState()> sidecar_state;
  std::function<void(std::string model)> start_sidecar;

  // How an editing pass would stand now for a record: true only for the ready outcome (the
  // dictation pipeline's ai_editor_state).
  std::function<bool(const settings::AppSettings&)> ai_editor_state_ready = [](const settings::AppSettings&) {
    return false;
  };

  // The recording overlay: whether a dictation owns it now, its session counter, its delayed
  // hide for a counter value, and the main window brought to the front and focused.
  std::function<bool()> overlay_owned_by_dictation = [] { return false; };
  std::function<std::uint64_t()> overlay_session = [] { return std::uint64_t{0}; };
  std::function<void(std::uint64_t session)> hide_overlay = [](std::uint64_t) {};
  std::function<void()> show_main_window = [] {};

 private:
  app::AppHandle& app_;
  platform::Permissions& permissions_;
  runtime::Runtime& runtime_;
};

}  // namespace vireth::first_run

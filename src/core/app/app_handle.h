// The application handle: what the settings-side operations and the subsystems reach through the
// application (the store, the machine facts, events to the pages, the quit request) and the hooks
// by which one subsystem asks another, each with the answer it gives while unset.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/json_wire/wire.h"
#include "core/machine_facts/machine_facts.h"
#include "core/settings/store.h"

namespace vireth::app {

// The AI-editor configuration a record selects.
struct EditorConfig {
  std::string provider_id;
  std::string model;
};

// The local editor's download as flags.
struct EditorDownloadState {
  bool downloading = false;
  double percent_on_disk = 0;  // 0 upward; capped at 100 by the caller
  bool predicted_too_slow = false;
  bool use_anyway = false;
};

// The Get started items of the home page, and the card's own two states.
enum class GetStartedItem { Dictated, SwitchedMode, OpenedHistory, Dismissed, AllSetShown };

// Must outlive every operation that received it; hooks may be called from any thread.
// Filled by `run` in src/shell/program/run.cpp (`event_sink`), `initialize_app` there and
// `actions::connect_cancel` in src/dictation/actions/cancel.cpp, from `DictationWiring::DictationWiring`
// (`is_recording`, `cancel_current_operation`), `start_first_run` in run.cpp
// (`mark_get_started_item`), and `add_model_services` and `start_answer_card` in
// src/shell/program/command_surface.cpp (`editor_model_installed`, `cancel_assistant_output`).
// `active_editor_config`, `editor_download_state` and `warm_ai_editor_for_mode` keep the answers
// written here.
class AppHandle {
 public:
  AppHandle(settings::SettingsStore& store, const machine_facts::ComputerFacts& facts) : store_(store), facts_(facts) {}
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  settings::SettingsStore& store() const { return store_; }
  const machine_facts::ComputerFacts& facts() const { return facts_; }

  // Sends an event to one window of the pages; fails when it cannot be delivered.
  wire::Status emit_to(std::string_view window, std::string_view event, const wire::OrderedJson& payload) const {
    if (!event_sink) return std::unexpected(std::string("no page host"));
    return event_sink(window, event, payload);
  }

  // The page host's event delivery (none in tools that start no page host).
  std::function<wire::Status(std::string_view window, std::string_view event, const wire::OrderedJson& payload)>
      event_sink;

  // Services of other subsystems; the lambdas are the answers while unset.
  std::function<bool()> editor_model_installed = [] { return false; };
  std::function<std::optional<EditorConfig>(const settings::AppSettings&)> active_editor_config =
      [](const settings::AppSettings& s) -> std::optional<EditorConfig> {
    const auto it = s.post_process_models.find(s.post_process_provider_id);
    if (it == s.post_process_models.end()) return std::nullopt;
    return EditorConfig{s.post_process_provider_id, it->second};
  };
  std::function<EditorDownloadState(const settings::AppSettings&)> editor_download_state =
      [](const settings::AppSettings&) { return EditorDownloadState{}; };
  std::function<void(GetStartedItem)> mark_get_started_item = [](GetStartedItem) {};
  std::function<void()> warm_ai_editor_for_mode = [] {};
  std::function<bool()> is_recording = [] { return false; };
  std::function<void()> cancel_current_operation = [] {};
  std::function<bool()> cancel_assistant_output = [] { return false; };

  // The quit request: made when the user or a signal asks the application to quit, before its
  // event loop ends, and never withdrawn. A dictation's waits end early once it is made.
  void request_quit() { quit_.request_stop(); }
  std::stop_token quit_token() const { return quit_.get_token(); }

 private:
  settings::SettingsStore& store_;
  const machine_facts::ComputerFacts& facts_;
  std::stop_source quit_;
};

}  // namespace vireth::app

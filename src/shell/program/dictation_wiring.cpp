// The dictation of a normal start (see dictation_wiring.h).
#include "shell/program/dictation_wiring.h"

#include <atomic>

#include "dictation/actions/cancel.h"
#include "learning/learn/learning.h"
#include "shell/program/dictionary_start.h"
#include "core/logging/log.h"
#include "shortcuts/shortcut/bindings/handler.h"
#include "shortcuts/shortcut/bindings/shortcut.h"
#include "binding.h"

namespace vireth::shell {

DictationWiring::DictationWiring(App& app, runtime::MainThread& main) {
  keys_.keyboard = &app.platform->keyboard();
  output_ = std::make_unique<clipboard::OutputApp>(*app.handle, *app.platform, keys_);
  // The Try step's result reaches the first run's page (keys in the order phase, raw, edited,
  // edited_mode; an absent text is null).
  output_->emit_first_run_try = [&app](const clipboard::FirstRunTryEvent& e) {
    const auto text = [](const std::optional<std::string>& t) { return t ? wire::OrderedJson(*t) : wire::OrderedJson(); };
    wire::OrderedJson payload = wire::OrderedJson::object();
    payload["phase"] = e.phase;
    payload["raw"] = text(e.raw);
    payload["edited"] = text(e.edited);
    payload["edited_mode"] = text(e.edited_mode);
    if (auto sent = app.events.emit("first-run-try", payload); !sent) {
      VIRETH_WARN("vireth_app_lib::first_run", "First run: Try result not sent: {}", sent.error());
    }
  };
  editor_ = std::make_unique<actions::EditorApp>(*app.handle, *app.runtime);
  local_server_ = std::make_unique<ollama::SidecarManager>(*app.handle, app.platform->paths(),
                                                           [this] { editor_->on_ai_editor_ready(); });
  editor_->local_server = local_server_.get();
  editor_->dictionary = app.dictionary.get();
  editor_->locale = &app.platform->locale();

  dictation_.app = app.handle.get();
  dictation_.platform = app.platform.get();
  dictation_.events = &app.events;
  dictation_.runtime = app.runtime.get();
  dictation_.main_thread = &main;
  dictation_.output = output_.get();
  dictation_.recording = app.recording;
  dictation_.transcription = app.transcription;
  dictation_.models = app.models;
  dictation_.history = app.history.get();
  dictation_.notify = [&app](std::string_view title, std::string_view body) { app.surfaces.notify(title, body); };
  dictation_.editor = editor_.get();
  const auto coordinator = app.coordinator();
  dictation_.coordinator = coordinator.get();  // the App keeps it for the process's lifetime
  actions::connect_cancel(dictation_);
  if (auto* learning = app.learning) {
    learning->connect_keys(keys_, main);
    dictation_.learn_dictation_started = [learning] { learning->watcher().dictation_started(); };
    dictation_.learn_after_paste = [learning](std::string text, std::chrono::steady_clock::time_point at, std::int64_t id) {
      learning->start_session(std::move(text), at, id);
    };
    dictation_.dictation_save = [learning](bool saving, std::optional<std::int64_t> entry) {
      using State = learn::DictationSaves::SaveState;
      // A saved dictation's token is its entry id, as its learn session's is.
      if (saving) learning->saves().set_current(0, State::pending);
      else if (entry) learning->saves().set_current(static_cast<std::uint64_t>(*entry), State::saved, entry);
      else learning->saves().set_current(0, State::none);
    };
  }

  bound_[0] = std::make_unique<actions::CoordinatorActions>(dictation_, actions::ACTION_MAP().at("transcribe"));
  bound_[1] = std::make_unique<actions::CoordinatorActions>(dictation_, actions::ACTION_MAP().at("command"));

  shortcuts_ = std::make_unique<shortcut::ShortcutApp>(*app.handle, app.platform->key_listener(), *app.runtime);
  shortcuts_->set_coordinator(coordinator);
  shortcuts_->show_main_window = [&app] { app.surfaces.show_main_window("shortcuts"); };
  shortcuts_->notify = [&app](std::string_view title, std::string_view body) { app.surfaces.notify(title, body); };
  connect_settings_effects(app);
  // The bindings that do not go through the coordinator run their actions directly.
  for (const auto& [id, action] : actions::ACTION_MAP()) {
    if (id == "transcribe" || id == "command") continue;
    shortcut::ShortcutAction entry;
    entry.start = [this, action](std::string_view binding, std::string_view combination) {
      action->start(dictation_, binding, combination);
    };
    entry.stop = [this, action](std::string_view binding, std::string_view combination) {
      action->stop(dictation_, binding, combination);
    };
    shortcuts_->set_action(id, std::move(entry));
  }
  dictation_.recording_shortcuts = [this](bool live) {
    if (live) {
      shortcut::register_cancel_shortcut(*shortcuts_);
      shortcut::register_pause_shortcut(*shortcuts_);
    } else {
      shortcut::unregister_cancel_shortcut(*shortcuts_);
      shortcut::unregister_pause_shortcut(*shortcuts_);
    }
  };
}

// The settings commands' effects on the services this shell has. The recording overlay's window
// and placement slots are the desktop surfaces' (a run without them keeps the empty forms).
void DictationWiring::connect_settings_effects(App& app) {
  auto& s = *shortcuts_;
  s.start_model_load = [&app]() -> wire::Status {
    if (!app.transcription) return std::unexpected(std::string("Transcription manager not initialized"));
    app.transcription->load_model_async();
    return {};
  };
  s.mark_model_reload_pending = [&app] {
    if (app.transcription) app.transcription->reload_pending().store(true);
  };
  s.backend_devices = [] {
    std::vector<shortcut::ComputeDevice> devices;
    for (const auto& d : transcribe::binding::backend_devices())
      devices.push_back({.kind = d.kind, .name = d.name, .description = d.description, .total_memory_bytes = d.memory_total});
    return devices;
  };
  s.stop_sidecar = [this] { local_server_->stop_sidecar(); };
  // Only once the personal dictionary exists over the history database.
  s.mirror_custom_words = [&app](const std::vector<std::string>& words) {
    if (app.dictionary) add_custom_words(*app.dictionary, words);
  };
  // The overlay's session guard is the caller's; the hide is the dictation's, read when it runs.
  s.hide_overlay = [this](std::uint64_t) { dictation_.hide_overlay(); };
  // The tray menu has no state or language dependent items: the idle state is its icon.
  s.build_tray_menu = [this] { dictation_.set_tray(actions::TrayIcon::Idle); };
}

coordinator::ShortcutAction* DictationWiring::find_action(std::string_view binding_id) {
  if (binding_id == "transcribe") return bound_[0].get();
  if (binding_id == "command") return bound_[1].get();
  return nullptr;
}

wire::Status DictationWiring::initialize_shortcuts() { return commands::initialize_shortcuts(*shortcuts_, shortcuts_marker_); }

}  // namespace vireth::shell

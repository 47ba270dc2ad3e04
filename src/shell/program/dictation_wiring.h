// The dictation of a normal start, put together from the shell's services: the output of text
// into the focused application, the AI editor's services (the local model server's manager, in
// its initial state, and the application's personal dictionary), the dictation actions over the managers, the
// coordinator's view of the transcribe and command actions, and the shortcut back ends, whose
// presses and releases go to the coordinator and whose other bindings run their actions.
//
// Built once by the core initialisation, after the managers and the coordinator exist; lives
// until the process ends. Thread rules: `find_action` may be called from any thread once the
// object is published; the rest runs on the main thread during start-up.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/actions/action_map.h"
#include "dictation/actions/dictation_app.h"
#include "dictation/actions/editor_app.h"
#include "dictation/clipboard/output_app.h"
#include "core/json_wire/wire.h"
#include "shell/program/app.h"
#include "models/ollama_manager/sidecar_manager.h"
#include "core/runtime/runtime.h"
#include "pages/commands/general/input_setup.h"
#include "shortcuts/shortcut/bindings/shortcut_app.h"
#include "textops/sent_input.h"

namespace vireth::shell {

// The main-thread executor of the shell's event loop: work posted here runs on the loop's thread.
class PostedMainThread final : public runtime::MainThread {
 public:
  explicit PostedMainThread(std::function<void(std::function<void()>)> post) : post_(std::move(post)) {}
  void post(std::function<void()> f) override { post_(std::move(f)); }

 private:
  std::function<void(std::function<void()>)> post_;  // the constructor's; run.cpp posts to the GTK shell
};

class DictationWiring {
 public:
  // `app` (its platform, managers, runtime and coordinator) and `main` must outlive this object.
  DictationWiring(App& app, runtime::MainThread& main);
  DictationWiring(const DictationWiring&) = delete;
  DictationWiring& operator=(const DictationWiring&) = delete;

  // The coordinator's action of "transcribe" or "command"; null for any other binding.
  coordinator::ShortcutAction* find_action(std::string_view binding_id);

  actions::DictationApp& dictation() { return dictation_; }
  actions::EditorApp& editor() { return *editor_; }
  ollama::SidecarManager& local_server() { return *local_server_; }
  clipboard::OutputApp& output() { return *output_; }
  shortcut::ShortcutApp& shortcuts() { return *shortcuts_; }
  textops::KeySimulatorSlot& key_simulator() { return keys_; }
  commands::ShortcutsMarker& shortcuts_marker() { return shortcuts_marker_; }

  // The start-up choice of shortcut back end, with its fallback; the error when no back end
  // could register the bindings. Once it succeeded (here or through the page command that shares
  // the marker) the bindings are not set up again.
  wire::Status initialize_shortcuts();

 private:
  void connect_settings_effects(App& app);

  textops::KeySimulatorSlot keys_;
  std::unique_ptr<clipboard::OutputApp> output_;
  std::unique_ptr<actions::EditorApp> editor_;
  std::unique_ptr<ollama::SidecarManager> local_server_;
  actions::DictationApp dictation_;
  std::unique_ptr<shortcut::ShortcutApp> shortcuts_;
  commands::ShortcutsMarker shortcuts_marker_;
  std::array<std::unique_ptr<actions::CoordinatorActions>, 2> bound_;  // transcribe, command
};

}  // namespace vireth::shell

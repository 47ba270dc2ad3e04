// What the shortcut code reaches of the application: the handle (settings store, events to the
// pages), the platform's key listener, the task runtime, and the services the shell keeps as
// managed state: the transcription coordinator, the action map of the dictation actions, the
// answer card's key action, the plugin back end's registrations and the key-listener state.
// The shell builds one ShortcutApp at start-up and fills these in.
//
// Thread rules: the slots are read and replaced under the object's lock; every member may be
// called from any thread. Must outlive every back end and thread that received it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/app/app_handle.h"
#include "platform/key_listener.h"
#include "core/runtime/runtime.h"
#include "shortcuts/shortcut/bindings/plugin_shortcuts.h"
#include "transcription/transcription_coordinator/coordinator.h"

namespace vireth::shortcut {

inline constexpr std::string_view kShortcutTarget = "vireth_app_lib::shortcut";

// One entry of the action map: what a press and a release of a binding start and stop. Filled
// by `DictationWiring::DictationWiring` in src/shell/program/dictation_wiring.cpp, from the
// dictation's action map.
struct ShortcutAction {
  std::function<void(std::string_view binding_id, std::string_view shortcut)> start;
  std::function<void(std::string_view binding_id, std::string_view shortcut)> stop;
};

// One compute device as the speech engine describes it.
struct ComputeDevice {
  std::string kind;  // "cpu", "gpu", "accel", ...
  std::string name;
  std::string description;
  std::uint64_t total_memory_bytes = 0;
};

struct WindowPoint {
  double x = 0, y = 0;
};

// The operations on one window, through the shell's window interface; sizes and positions in
// logical points except outer_size, which is in physical pixels. Filled by `use_overlay` in
// overlay_hooks.cpp (this folder).
struct OverlayWindow {
  std::function<wire::Status(double width, double height)> set_size;
  std::function<std::optional<WindowPoint>()> outer_size;
  std::function<std::optional<double>()> scale_factor;
  std::function<wire::Status(double x, double y)> move;
  std::function<wire::Status()> show;
};

class VirethKeysState;

// Made and filled by `DictationWiring::DictationWiring` and its `connect_settings_effects` in
// src/shell/program/dictation_wiring.cpp; `DesktopSurfaces::connect` (desktop_surfaces.cpp) then
// sets the overlay hooks through `use_overlay` (overlay_hooks.cpp) and `build_tray_menu` anew.
class ShortcutApp {
 public:
  ShortcutApp(app::AppHandle& app, platform::KeyListener& keys, runtime::Runtime& runtime)
      : app_(app), keys_(keys), runtime_(runtime), plugin_(keys) {}
  ShortcutApp(const ShortcutApp&) = delete;
  ShortcutApp& operator=(const ShortcutApp&) = delete;
  ~ShortcutApp();

  app::AppHandle& app() const { return app_; }
  settings::SettingsStore& store() const { return app_.store(); }
  platform::KeyListener& keys() const { return keys_; }
  runtime::Runtime& runtime() const { return runtime_; }
  PluginShortcuts& plugin() { return plugin_; }

  // Emits to every window of the pages.
  wire::Status emit_all(std::string_view event, const wire::OrderedJson& payload) const {
    return app_.emit_to("", event, payload);
  }

  // The transcription coordinator the dictation bindings' presses and releases go to; none
  // until the shell has created it.
  std::shared_ptr<const coordinator::TranscriptionCoordinator> coordinator() const;
  void set_coordinator(std::shared_ptr<const coordinator::TranscriptionCoordinator> coordinator);
  // The action map entry of an id, if any.
  std::optional<ShortcutAction> action(std::string_view id) const;
  void set_action(std::string id, ShortcutAction action);
  // The answer card's key action ("copy" or "insert"); none until the card is set up.
  std::function<void(std::string_view word)> answer_card_key() const;
  void set_answer_card_key(std::function<void(std::string_view word)> action);

  // Brings the main window forward (the shell's; nothing until it provides one). Set before any
  // back end starts.
  std::function<void()> show_main_window = [] {};
  // Shows a desktop notification through the shell's notification service (nothing until the
  // shell provides one). May block; called on the runtime's blocking pool.
  std::function<void(std::string_view title, std::string_view body)> notify = [](std::string_view, std::string_view) {};

  // Effects of the settings commands; the lambdas are the answers while unset (tools and tests).
  // Set before any command runs.
  // Starts loading the speech model the settings select (the model commands' start_model_load).
  std::function<wire::Status()> start_model_load = [] { return wire::Status(); };
  // The recording overlay's window by label (none while it does not exist), the overlay's
  // placement rule for a window of a logical size, and its hide for a session.
  std::function<std::optional<OverlayWindow>(std::string_view label)> overlay_window =
      [](std::string_view) -> std::optional<OverlayWindow> { return std::nullopt; };
  std::function<std::optional<WindowPoint>(double width, double height)> position_overlay =
      [](double, double) -> std::optional<WindowPoint> { return std::nullopt; };
  std::function<void(std::uint64_t session)> hide_overlay = [](std::uint64_t) {};
  // Rebuilds the tray menu for the idle state in the stored app language.
  std::function<void()> build_tray_menu = [] {};
  // Adds words to the personal dictionary; empty while the dictionary is unavailable.
  std::function<void(const std::vector<std::string>& words)> mirror_custom_words;
  // Stops the local model server; empty while its manager is absent.
  std::function<void()> stop_sidecar;
  // Marks a speech model reload as pending (the transcription manager's flag).
  std::function<void()> mark_model_reload_pending = [] {};
  // The speech engine's compute devices in registry order.
  std::function<std::vector<ComputeDevice>()> backend_devices = [] { return std::vector<ComputeDevice>{}; };

  // Starts the accessibility watcher once; it is stopped and joined before the state goes.
  void start_watcher(std::function<void(std::stop_token)> body);

  // The key-listener back end's once-per-process flags (one ShortcutApp per process).
  std::atomic<bool> shortcuts_initialized{false};
  std::atomic<bool> restart_in_progress{false};

  // A hold on this object for work started on another thread that reaches it (a recording-time
  // binding's task, the card keys' switch): the destructor first waits until every hold has been
  // let go, so that no such work, nor the key-listener state it may keep, outlives this object.
  // Each such piece of work ends by itself within seconds.
  using WorkHold = std::shared_ptr<void>;
  WorkHold hold_for_work();

  // The key-listener back end's managed state; none until its initialisation succeeded.
  std::shared_ptr<VirethKeysState> vireth_keys() const;
  // Puts `state` in place unless one is managed already; false (and nothing changed) then.
  bool manage_vireth_keys(std::shared_ptr<VirethKeysState> state);

 private:
  app::AppHandle& app_;
  platform::KeyListener& keys_;
  runtime::Runtime& runtime_;
  PluginShortcuts plugin_;
  mutable std::mutex mutex_;
  std::shared_ptr<const coordinator::TranscriptionCoordinator> coordinator_;
  std::map<std::string, ShortcutAction, std::less<>> actions_;
  std::function<void(std::string_view)> answer_card_key_;
  std::shared_ptr<VirethKeysState> vireth_keys_;
  std::jthread watcher_;  // under mutex_
  std::mutex work_mutex_;
  std::condition_variable work_done_;
  std::size_t work_ = 0;  // holds given out and not yet let go, under work_mutex_
};

}  // namespace vireth::shortcut

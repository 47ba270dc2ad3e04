// The actions of the global shortcut bindings: each binding identifier names one action with a
// start (the binding was activated) and a stop (the activation ended). The actions never see key
// states; the shortcut handler and the transcription coordinator decide which call to make.
//
// Actions hold no state of their own and may be called from any thread; each call runs on the
// caller's thread and does its long work on threads or tasks of its own.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "dictation/actions/dictation_app.h"
#include "transcription/transcription_coordinator/coordinator.h"

namespace vireth::actions {

class ShortcutAction {
 public:
  virtual ~ShortcutAction() = default;
  virtual void start(DictationApp& app, std::string_view binding_id, std::string_view shortcut) = 0;
  virtual void stop(DictationApp& app, std::string_view binding_id, std::string_view shortcut) = 0;
};

// Releasing the key of an action with this stop does nothing.
inline void noop_stop(DictationApp&, std::string_view, std::string_view) {}

// The dictation of the bindings "transcribe" and "command" (the identifier tells command mode).
class TranscribeAction final : public ShortcutAction {
 public:
  void start(DictationApp& app, std::string_view binding_id, std::string_view shortcut) override;
  void stop(DictationApp& app, std::string_view binding_id, std::string_view shortcut) override;
};

// Runs the cancel of the current operation while a recording runs; else stops page reading,
// reading aloud or the assistant's card.
class CancelAction final : public ShortcutAction {
 public:
  void start(DictationApp& app, std::string_view binding_id, std::string_view shortcut) override;
  void stop(DictationApp& app, std::string_view b, std::string_view s) override { noop_stop(app, b, s); }
};

// Pauses the recording, or resumes a paused one; "Pause toggle failed: {}".
class PauseAction final : public ShortcutAction {
 public:
  void start(DictationApp& app, std::string_view binding_id, std::string_view shortcut) override;
  void stop(DictationApp& app, std::string_view b, std::string_view s) override { noop_stop(app, b, s); }
};

// Logs "Shortcut ID '{}': Started - {} (App: {})" and "… Stopped …".
class TestAction final : public ShortcutAction {
 public:
  void start(DictationApp& app, std::string_view binding_id, std::string_view shortcut) override;
  void stop(DictationApp& app, std::string_view binding_id, std::string_view shortcut) override;
};

using ActionMap = std::map<std::string, std::shared_ptr<ShortcutAction>, std::less<>>;
// The six actions, built on first use and never changed: transcribe, command, cancel, pause,
// cycle_mode, test.
const ActionMap& ACTION_MAP();
// The action of a binding, or null.
ShortcutAction* find_action(std::string_view binding_id);

// The coordinator's view of the dictation actions: start and stop on the coordinator thread.
// `app` must outlive it.
class CoordinatorActions final : public coordinator::ShortcutAction {
 public:
  CoordinatorActions(DictationApp& app, std::shared_ptr<actions::ShortcutAction> action)
      : app_(app), action_(std::move(action)) {}
  void start(std::string_view binding_id, std::string_view source) override { action_->start(app_, binding_id, source); }
  void stop(std::string_view binding_id, std::string_view source) override { action_->stop(app_, binding_id, source); }

 private:
  DictationApp& app_;
  std::shared_ptr<actions::ShortcutAction> action_;
};

}  // namespace vireth::actions

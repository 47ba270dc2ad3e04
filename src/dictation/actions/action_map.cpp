// The action table and the small actions.
#include "dictation/actions/action_map.h"

#include "dictation/actions/cycle_mode.h"
#include "transcription/session_switches/session_switches.h"
#include "core/logging/log.h"
#include "dictation/cancel_key/cancel_key.h"

namespace vireth::actions {
namespace {

// The mode-cycling binding: the AI editor's own action, when the editor's services are there.
class CycleModeEntry final : public ShortcutAction {
 public:
  void start(DictationApp& app, std::string_view binding_id, std::string_view shortcut) override {
    if (app.editor) CycleModeAction(*app.editor).start(binding_id, shortcut);
  }
  void stop(DictationApp& app, std::string_view b, std::string_view s) override { noop_stop(app, b, s); }
};

ActionMap build_action_map() {
  ActionMap map;
  auto transcribe = std::make_shared<TranscribeAction>();
  map.emplace("transcribe", transcribe);
  map.emplace("command", transcribe);
  map.emplace("cancel", std::make_shared<CancelAction>());
  map.emplace("pause", std::make_shared<PauseAction>());
  map.emplace("cycle_mode", std::make_shared<CycleModeEntry>());
  map.emplace("test", std::make_shared<TestAction>());
  return map;
}

}  // namespace

const ActionMap& ACTION_MAP() {
  static const ActionMap map = build_action_map();
  return map;
}

ShortcutAction* find_action(std::string_view binding_id) {
  const auto it = ACTION_MAP().find(binding_id);
  return it == ACTION_MAP().end() ? nullptr : it->second.get();
}

void CancelAction::start(DictationApp& app, std::string_view, std::string_view) {
  if (!app.app) return;
  // Not owning: the handle outlives every action.
  utils::CancelAction::start(std::shared_ptr<app::AppHandle>(std::shared_ptr<void>(), app.app));
}

void PauseAction::start(DictationApp& app, std::string_view, std::string_view) {
  if (!app.recording) return;
  auto toggled = app.recording->is_paused() ? app.recording->resume() : app.recording->pause();
  if (!toggled) VIRETH_WARN(kLogTarget, "Pause toggle failed: {}", toggled.error());
}

void TestAction::start(DictationApp& app, std::string_view binding_id, std::string_view shortcut) {
  VIRETH_INFO(kLogTarget, "Shortcut ID '{}': Started - {} (App: {})", binding_id, shortcut, log::escaped(app.app_name));
}

void TestAction::stop(DictationApp& app, std::string_view binding_id, std::string_view shortcut) {
  VIRETH_INFO(kLogTarget, "Shortcut ID '{}': Stopped - {} (App: {})", binding_id, shortcut, log::escaped(app.app_name));
}

}  // namespace vireth::actions

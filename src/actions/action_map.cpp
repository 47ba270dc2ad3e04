// The action table and the small actions.
#include "actions/action_map.h"

#include "actions/session_switches.h"
#include "logging/log.h"
#include "utils/cancel_key.h"
#include "utils/mode_selection.h"

namespace vireth::actions {
namespace {

ActionMap build_action_map() {
  ActionMap map;
  auto transcribe = std::make_shared<TranscribeAction>();
  map.emplace("transcribe", transcribe);
  map.emplace("command", transcribe);
  map.emplace("cancel", std::make_shared<CancelAction>());
  map.emplace("pause", std::make_shared<PauseAction>());
  map.emplace("cycle_mode", std::make_shared<CycleModeAction>());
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

void CycleModeAction::start(DictationApp& app, std::string_view, std::string_view) {
  if (!app.app) return;
  const auto settings = app.settings();
  const auto& prompts = settings.post_process_prompts;
  if (prompts.empty()) return;
  std::size_t next = 0;
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    if (settings.post_process_selected_prompt_id && prompts[i].id == *settings.post_process_selected_prompt_id) {
      next = (i + 1) % prompts.size();
      break;
    }
  }
  if (auto selected = utils::set_selected_prompt(*app.app, prompts[next].id); !selected)
    VIRETH_WARN(kLogTarget, "{}", selected.error());
}

void TestAction::start(DictationApp& app, std::string_view binding_id, std::string_view shortcut) {
  VIRETH_INFO(kLogTarget, "Shortcut ID '{}': Started - {} (App: {})", binding_id, shortcut, app.app_name);
}

void TestAction::stop(DictationApp& app, std::string_view binding_id, std::string_view shortcut) {
  VIRETH_INFO(kLogTarget, "Shortcut ID '{}': Stopped - {} (App: {})", binding_id, shortcut, app.app_name);
}

}  // namespace vireth::actions

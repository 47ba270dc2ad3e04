// Modes as the shortcut and the mode commands see them: the built-in mode ids, and the action of
// the mode-cycling binding, which makes the next eligible mode active and shows the mode toast.
#pragma once

#include <string_view>

#include "dictation/actions/editor_app.h"

namespace vireth::actions {

// True for exactly the ten modes that ship with the application (whole ids, case-sensitive).
bool is_builtin_mode_id(std::string_view id);

// True when the local editor model of the default mode is the default one and is not installed.
bool post_process_blocked(EditorApp& app, const settings::AppSettings& settings);

// The action of the "cycle_mode" binding. Runs on the shortcut handler's thread.
class CycleModeAction {
 public:
  explicit CycleModeAction(EditorApp& app) : app_(app) {}
  void start(std::string_view binding_id, std::string_view shortcut);
  void stop(std::string_view, std::string_view) {}

 private:
  EditorApp& app_;
};

}  // namespace vireth::actions

// The settings commands of the pages that change one field each: the switches, numbers and
// texts, the enumerated settings (an unknown word stores the default), the external paste
// script, the talk-tip bookkeeping and the typing tools. Every change is one serialised update of
// the store. The command surface takes its handlers from settings_commands().
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "shortcut/bindings/shortcut_app.h"

namespace vireth::shortcut {

struct SettingsCommand {
  std::string_view name;
  // Arguments are keyed by the pages' names; the result is the command's value (null for none).
  std::function<wire::Result<wire::OrderedJson>(ShortcutApp& app, const wire::OrderedJson& arguments)> run;
};

std::span<const SettingsCommand> settings_commands();
// The command of that name, if any.
const SettingsCommand* find_settings_command(std::string_view name);

// Enables or disables this program's login item; a failure is logged and otherwise ignored.
void apply_login_item(bool enabled);
// The AI editor after the slow-computer switch changed: the local model server stops when the
// editor was measured too slow here for its model (and slow computers are not allowed); otherwise
// the editor warms up for the selected mode.
void editor_after_slow_switch(ShortcutApp& app);

// Refuses anything but an absolute path to an executable regular file owned by this user or root.
wire::Status check_external_script(const std::string& path);

}  // namespace vireth::shortcut

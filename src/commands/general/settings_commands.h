// The settings commands: one small command per setting, each changing one key of the stored
// record through the store's serialised update (so a concurrent writer of another key loses
// nothing) and, for some keys, telling every window with "settings-changed".
//
// Services they declare: settings::SettingsStore and events::EventBus.
#pragma once

#include <span>

#include "commands/dispatcher.h"

namespace vireth::commands {

// The switch commands without a further effect of their own ("enabled": boolean).
std::span<const CommandRow> settings_command_rows();

}  // namespace vireth::commands

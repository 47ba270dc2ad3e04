// The settings commands: one small command per setting, each changing one key of the stored
// record through the store's serialised update (so a concurrent writer of another key loses
// nothing), carrying out its owner's effect and, for some keys, telling every window with
// "settings-changed".
//
// Services they declare: settings::SettingsStore, events::EventBus, app::AppHandle, the
// recording manager, first_run::FirstRunApp and shortcut::ShortcutApp (the last is optional for
// most: without it the key is written and the owner's effect left out).
#pragma once

#include <span>

#include "core/bridge/dispatcher.h"

namespace vireth::commands {

// The switches (a boolean each).
std::span<const CommandRow> settings_command_rows();
// The plain-string and typed enumeration choices.
std::span<const CommandRow> settings_choice_command_rows();
// The value commands (numbers, texts, lists, devices, the prompt, the keyboard implementation).
std::span<const CommandRow> settings_value_command_rows();

}  // namespace vireth::commands

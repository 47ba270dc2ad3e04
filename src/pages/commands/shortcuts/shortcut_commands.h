// The commands of the shortcut bindings, the keyboard back ends and the modes: changing, resetting,
// suspending and resuming a binding, key recording, the back end in use, the typing tools and
// speech accelerators on offer, the user's modes (LLMPrompt records of the settings), the
// Support guide and the discovery tips. Each decodes its declared arguments and calls the
// shortcut code.
//
// Service they declare: shortcut::ShortcutApp ("shortcuts").
#pragma once

#include <span>

#include "core/bridge/dispatcher.h"

namespace vireth::commands {

std::span<const CommandRow> shortcut_command_rows();

}  // namespace vireth::commands

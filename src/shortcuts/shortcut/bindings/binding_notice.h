// The desktop notification shown when a binding cannot be registered (at start-up or when it is
// changed): it names the combination and says how to choose another. The log line of the failure
// stays with the code that failed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/settings/records.h"
#include "shortcuts/shortcut/bindings/shortcut_app.h"

namespace vireth::shortcut {

// A binding that a back end refused, with the back end's message.
struct UnregisteredBinding {
  settings::ShortcutBinding binding;
  std::string error;
};

// The keys of a binding string as the keyboard labels them ("ctrl+option+space" is
// "Ctrl+Alt+Space"); the string itself when it does not parse.
std::string key_caps(std::string_view binding);

// The notification's title and body for `failed`; `store_file` is where the bindings are kept.
std::pair<std::string, std::string> unregistered_notice(const UnregisteredBinding& failed, std::string_view store_file);

// Hands the notice of each binding to the shell's notification service (a copy of `app.notify`)
// on the runtime's blocking pool: the caller does not wait for the desktop.
void notify_unregistered(ShortcutApp& app, const std::vector<UnregisteredBinding>& failed);

}  // namespace vireth::shortcut

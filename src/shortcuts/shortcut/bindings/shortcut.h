// The shortcut bindings and the choice of back end: register and unregister through whichever
// back end the setting names when the call runs, the recording-time cancel and pause bindings,
// the start-up choice with its fallback to the plugin back end, and the answer card's keys.
#pragma once

#include <map>
#include <string>

#include "core/settings/records.h"
#include "shortcuts/shortcut/bindings/shortcut_app.h"

namespace vireth::shortcut {

wire::Status register_shortcut(ShortcutApp& app, const settings::ShortcutBinding& binding);
wire::Status unregister_shortcut(ShortcutApp& app, const settings::ShortcutBinding& binding);
wire::Status register_vireth_keys_shortcut(ShortcutApp& app, const settings::ShortcutBinding& binding);
wire::Status unregister_vireth_keys_shortcut(ShortcutApp& app, const settings::ShortcutBinding& binding);

// Spawn the chosen back end's task on the runtime and return at once; the task logs failures.
void register_cancel_shortcut(ShortcutApp& app);
void register_pause_shortcut(ShortcutApp& app);
void unregister_cancel_shortcut(ShortcutApp& app);
void unregister_pause_shortcut(ShortcutApp& app);

std::map<std::string, settings::ShortcutBinding> get_bindings(ShortcutApp& app);
wire::Status init_shortcut_backend(ShortcutApp& app);

// The answer card's key hook: on a thread of its own, registers (on) or unregisters (off) Enter
// and Command+C with the key-listener back end. Calls are applied in the order they were made.
void answer_card_keys_hook(ShortcutApp& app, bool on);
void set_answer_card_keys(ShortcutApp& app, bool on);

// "Tauri" or "VirethKeys", as log lines write the setting.
std::string_view implementation_log_name(settings::KeyboardImplementation implementation);
// The setting now, the plugin back end when the store cannot be read.
settings::KeyboardImplementation current_implementation(ShortcutApp& app);

}  // namespace vireth::shortcut

// What every settings command shares: one key changed through the store's serialised update (so
// a concurrent writer of another key loses nothing), the owner's effect after the write, and
// "settings-changed" to every window for the keys that announce themselves.
#pragma once

#include <functional>
#include <string_view>

#include "core/bridge/arguments.h"
#include "core/settings/app_settings.h"

namespace vireth::shortcut {
class ShortcutApp;
}

namespace vireth::commands {

struct KeyWrite {
  std::string_view key;  // the AppSettings key, as "settings-changed" names it
  bool emits = false;
};

// Applies `change` in one update of the store, runs `after`, then emits when the key does; answers
// null. A store that cannot be written answers "Setting {key} not stored: {error}" (also logged):
// then `after` does not run, nothing is emitted, and the store keeps what its file holds.
wire::Result<wire::OrderedJson> write_key(const Arguments& a, KeyWrite key, const wire::OrderedJson& value,
                 const std::function<void(settings::AppSettings&)>& change, const std::function<void()>& after = {});

// "Setting {key} not stored: {error}", and that line at warning level.
std::string unstored_message(std::string_view key, std::string_view error);
void log_unstored(std::string_view key, std::string_view error);

// The shortcuts' application state, which carries the owners' effects of several settings (the
// overlay, the tray, the speech engine, the AI editor, the model reload); none before the
// dictation is wired up, and then the key is written without the effect.
shortcut::ShortcutApp* settings_effect_owner(const Arguments& a);

// Marks a speech model reload as pending: the new choice applies from the next model load.
void mark_model_reload(const Arguments& a);

}  // namespace vireth::commands

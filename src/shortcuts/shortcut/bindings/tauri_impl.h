// The global-shortcut plugin back end: validation by the plugin's rules, registration of a
// binding with one handler per combination that forwards presses and releases to the shortcut
// handler, and the start-up registration of the bindings.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/records.h"
#include "shortcuts/shortcut/bindings/binding_notice.h"
#include "shortcuts/shortcut/bindings/shortcut_app.h"

namespace vireth::shortcut {

inline constexpr std::string_view kTauriTarget = "vireth_app_lib::shortcut::tauri_impl";

wire::Status validate_tauri_shortcut(std::string_view binding);
wire::Status register_tauri_shortcut(ShortcutApp& app, const settings::ShortcutBinding& binding);
wire::Status unregister_tauri_shortcut(ShortcutApp& app, const settings::ShortcutBinding& binding);
// Registers the start-up bindings; each one refused is added to `refused` when given.
wire::Status init_tauri_shortcuts(ShortcutApp& app, std::vector<UnregisteredBinding>* refused = nullptr);

// The settings bindings registered at start-up by both back ends: every id of `defaults` but
// cancel and pause, with the stored binding when the stored settings have the id (`stored_only`:
// skip the id otherwise), else the default.
std::vector<settings::ShortcutBinding> startup_bindings(const std::map<std::string, settings::ShortcutBinding>& defaults,
                                                        const settings::AppSettings& stored, bool stored_only);
// Lower-cased (Unicode) and trimmed parts of a binding string split at every '+'.
std::vector<std::string> binding_parts(std::string_view binding);

}  // namespace vireth::shortcut

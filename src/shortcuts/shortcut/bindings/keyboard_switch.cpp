// The keyboard implementation switch (see keyboard_switch.h).
#include "shortcuts/shortcut/bindings/keyboard_switch.h"

#include "core/logging/log.h"
#include "core/settings/defaults.h"
#include "shortcuts/shortcut/bindings/binding_commands.h"
#include "shortcuts/shortcut/bindings/shortcut.h"
#include "shortcuts/shortcut/bindings/tauri_impl.h"
#include "shortcuts/shortcut/bindings/vireth_keys.h"

namespace vireth::shortcut {
namespace {

using settings::KeyboardImplementation;

wire::Status store_implementation(ShortcutApp& app, KeyboardImplementation implementation) {
  const auto r = app.store().update_settings([&](settings::AppSettings& s) {
    s.keyboard_implementation = implementation;
    return true;
  });
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

wire::OrderedJson to_json(const ImplementationChangeResult& result) {
  wire::OrderedJson j;
  j["success"] = result.success;
  j["reset_bindings"] = result.reset_bindings;
  return j;
}

std::string get_keyboard_implementation(ShortcutApp& app) {
  return current_implementation(app) == KeyboardImplementation::VirethKeys ? "vireth_keys" : "tauri";
}

wire::Result<ImplementationChangeResult> change_keyboard_implementation_setting(ShortcutApp& app,
                                                                                const std::string& argument) {
  const auto old = current_implementation(app);
  KeyboardImplementation next = KeyboardImplementation::ShellShortcuts;
  if (argument == "vireth_keys") {
    next = KeyboardImplementation::VirethKeys;
  } else if (argument != "tauri") {
    VIRETH_WARN(kShortcutTarget, "Invalid keyboard implementation '{}', defaulting to tauri", argument);
  }
  if (next == old) return ImplementationChangeResult{};
  VIRETH_INFO(kShortcutTarget, "Switching keyboard implementation from {} to {}", implementation_log_name(old),
              implementation_log_name(next));
  const bool to_keys = next == KeyboardImplementation::VirethKeys;
  for (const auto& [id, binding] : get_bindings(app)) {
    if (id == "pause" || id == "cancel") continue;
    const auto r = to_keys ? unregister_tauri_shortcut(app, binding) : unregister_vireth_keys_shortcut(app, binding);
    if (!r) VIRETH_WARN(kShortcutTarget, "Failed to unregister shortcut '{}' during switch: {}", id, r.error());
  }
  if (auto saved = store_implementation(app, next); !saved) return std::unexpected(saved.error());
  if (to_keys && !app.vireth_keys()) {
    if (auto started = init_shortcuts(app); !started) {
      VIRETH_ERROR(kShortcutTarget, "Failed to initialize VirethKeys: {}", started.error());
      (void)store_implementation(app, KeyboardImplementation::ShellShortcuts);
      (void)init_tauri_shortcuts(app);
      return std::unexpected("Failed to initialize VirethKeys: " + started.error() + ". Reverted to Tauri.");
    }
  }
  // Re-register with the new back end; a binding it refuses goes back to its default. The repaired
  // bindings are written in one serialised update, so a concurrent change of another field stays.
  ImplementationChangeResult result;
  std::map<std::string, std::string> repaired;
  const auto current = get_bindings(app);
  for (const auto& [id, def] : app.store().default_bindings()) {
    if (id == "pause" || id == "cancel") continue;
    const auto it = current.find(id);
    auto binding = it != current.end() ? it->second : def;
    if (auto valid = validate_binding(id, binding.current_binding, next); !valid) {
      VIRETH_INFO(kShortcutTarget, "Shortcut '{}' ({}) is invalid for {}: {}. Resetting to default.", id,
                  binding.current_binding, implementation_log_name(next), valid.error());
      binding.current_binding = def.current_binding;
      repaired[id] = binding.current_binding;
      result.reset_bindings.push_back(id);
    }
    const auto r = to_keys ? register_vireth_keys_shortcut(app, binding) : register_tauri_shortcut(app, binding);
    if (!r) VIRETH_ERROR(kShortcutTarget, "Failed to register shortcut '{}' for {}: {}", id, implementation_log_name(next), r.error());
  }
  if (!repaired.empty()) {
    (void)app.store().update_settings([&](settings::AppSettings& s) {
      for (const auto& [id, combination] : repaired) {
        auto& b = s.bindings[id];
        if (b.id.empty()) b = *app.store().default_binding(id);
        b.current_binding = combination;
      }
      return true;
    });
  }
  wire::OrderedJson payload;
  payload["setting"] = "keyboard_implementation";
  payload["value"] = argument;
  payload["reset_bindings"] = result.reset_bindings;
  (void)app.emit_all("settings-changed", payload);
  VIRETH_INFO(kShortcutTarget, "Keyboard implementation switched to {}", implementation_log_name(next));
  return result;
}

}  // namespace vireth::shortcut

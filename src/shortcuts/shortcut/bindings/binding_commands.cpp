// The binding commands and binding validation (see binding_commands.h).
#include "shortcuts/shortcut/bindings/binding_commands.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/logging/log.h"
#include "core/settings/defaults.h"
#include "core/settings/migrations.h"
#include "shortcuts/shortcut/bindings/binding_notice.h"
#include "shortcuts/shortcut/bindings/shortcut.h"
#include "shortcuts/shortcut/bindings/tauri_impl.h"
#include "shortcuts/shortcut/hotkey.h"
#include "core/strings/strings.h"

namespace vireth::shortcut {
namespace {

// One character that is a letter, a number or ASCII punctuation.
bool is_plain_character(std::string_view part) {
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(part.data(), i, static_cast<std::int32_t>(part.size()), c);
  if (c < 0 || i != static_cast<std::int32_t>(part.size())) return false;
  if (c < 0x80 && std::ispunct(static_cast<int>(c))) return true;
  return u_isUAlphabetic(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) ||
         u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

BindingResponse failed(std::string message) { return BindingResponse{false, std::nullopt, std::move(message)}; }

}  // namespace

wire::Status validate_binding(std::string_view id, std::string_view binding,
                              settings::KeyboardImplementation implementation) {
  const auto parts = binding_parts(binding);
  if (parts.size() == 1 && is_plain_character(parts[0])) {
    return std::unexpected(std::string(
        "A single letter, number or symbol can't be used on its own — it would stop that key working everywhere "
        "else on your computer. Add a modifier such as Option, Control or Command."));
  }
  const auto parsed = parse_hotkey(binding);
  if (parsed && parsed->modifiers != 0 && !parsed->key) {
    return std::unexpected(std::string("Choose a combination with a regular key, like Option+Space."));
  }
  if (id != "command" && settings::is_command_mode_chord(binding)) {
    return std::unexpected(std::string("This shortcut is reserved for Command Mode. Choose a different combination."));
  }
  if (implementation == settings::KeyboardImplementation::VirethKeys) {
    if (strings::trim(binding).empty()) return std::unexpected(std::string("Shortcut cannot be empty"));
    if (!parsed) return std::unexpected("Invalid shortcut for VirethKeys: " + parsed.error().text());
    return {};
  }
  return validate_tauri_shortcut(binding);
}

wire::Result<BindingResponse> change_binding(ShortcutApp& app, const std::string& id, const std::string& binding) {
  if (strings::trim(binding).empty()) return std::unexpected(std::string("Binding cannot be empty"));
  const auto current = app.store().get_settings();
  if (!current) return failed(current.error());
  settings::ShortcutBinding old;
  if (const auto it = current->bindings.find(id); it != current->bindings.end()) {
    old = it->second;
  } else if (const auto def = app.store().default_binding(id)) {
    VIRETH_WARN(kShortcutTarget, "Binding '{}' not found in settings, creating from defaults", id);
    old = *def;
  } else {
    const auto message = fmt::format("Binding with id '{}' not found in defaults", id);
    VIRETH_WARN(kShortcutTarget, "change_binding error: {}", message);
    return failed(message);
  }
  if (auto valid = validate_binding(id, binding, current->keyboard_implementation); !valid) {
    VIRETH_WARN(kShortcutTarget, "change_binding validation error: {}", valid.error());
    return failed(valid.error());
  }
  if ((id == "pause" || id == "cancel") && current->bindings.contains(id)) {
    // Live only during a recording: stored, not registered.
    std::optional<settings::ShortcutBinding> updated;
    const auto written = app.store().update_settings([&](settings::AppSettings& s) {
      const auto it = s.bindings.find(id);
      if (it == s.bindings.end()) return false;
      it->second.current_binding = binding;
      updated = it->second;
      return true;
    });
    if (!written) return failed(written.error());
    if (!updated) return failed(fmt::format("Binding with id '{}' not found in defaults", id));
    return BindingResponse{true, updated, std::nullopt};
  }
  const auto unregistered = unregister_shortcut(app, old);
  if (!unregistered) {
    VIRETH_ERROR(kShortcutTarget, "change_binding error: {}", "Failed to unregister shortcut: " + unregistered.error());
  }
  auto next = old;
  next.current_binding = binding;
  if (auto registered = register_shortcut(app, next); !registered) {
    const auto message = "Failed to register shortcut: " + registered.error();
    VIRETH_ERROR(kShortcutTarget, "change_binding error: {}", message);
    std::vector<UnregisteredBinding> refused = {{next, registered.error()}};
    if (unregistered) {
      if (auto restored = register_shortcut(app, old); !restored) {
        VIRETH_ERROR(kShortcutTarget, "change_binding: could not restore '{}' after the failed change: {}", id,
                     restored.error());
        refused.push_back({old, restored.error()});
      }
    }
    notify_unregistered(app, refused);
    return failed(message);
  }
  VIRETH_INFO(kShortcutTarget, "Shortcut '{}' changed from '{}' to '{}'", id, old.current_binding, binding);
  const auto written = app.store().update_settings([&](settings::AppSettings& s) {
    s.bindings[id] = next;
    return true;
  });
  if (!written) return failed(written.error());
  return BindingResponse{true, next, std::nullopt};
}

wire::Result<BindingResponse> reset_binding(ShortcutApp& app, const std::string& id) {
  const auto bindings = get_bindings(app);
  const auto it = bindings.find(id);
  if (it == bindings.end()) return failed(fmt::format("Binding with id '{}' not found", id));
  return change_binding(app, id, it->second.default_binding);
}

wire::Status suspend_binding(ShortcutApp& app, const std::string& id) {
  const auto bindings = get_bindings(app);
  const auto it = bindings.find(id);
  if (it == bindings.end()) return {};
  auto r = unregister_shortcut(app, it->second);
  if (!r) VIRETH_ERROR(kShortcutTarget, "suspend_binding error for id '{}': {}", id, r.error());
  return r;
}

wire::Status resume_binding(ShortcutApp& app, const std::string& id) {
  const auto bindings = get_bindings(app);
  const auto it = bindings.find(id);
  if (it == bindings.end()) return {};
  auto r = register_shortcut(app, it->second);
  if (!r) VIRETH_ERROR(kShortcutTarget, "resume_binding error for id '{}': {}", id, r.error());
  return r;
}

}  // namespace vireth::shortcut

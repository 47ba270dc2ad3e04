// The global-shortcut plugin back end (see tauri_impl.h).
#include "shortcuts/shortcut/bindings/tauri_impl.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "core/logging/log.h"
#include "core/settings/defaults.h"
#include "shortcuts/shortcut/bindings/handler.h"
#include "core/strings/strings.h"

namespace vireth::shortcut {
namespace {

constexpr std::array<std::string_view, 11> kTauriModifierNames = {
    "alt", "cmd", "win", "ctrl", "meta", "shift", "super", "option", "control", "command", "windows"};

}  // namespace

std::vector<std::string> binding_parts(std::string_view binding) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= binding.size()) {
    auto end = binding.find('+', start);
    if (end == std::string_view::npos) end = binding.size();
    const auto part = strings::trim(binding.substr(start, end - start));
    std::string lowered;
    icu::UnicodeString::fromUTF8(icu::StringPiece(part.data(), static_cast<std::int32_t>(part.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    parts.push_back(std::move(lowered));
    start = end + 1;
  }
  return parts;
}

std::vector<settings::ShortcutBinding> startup_bindings(const std::map<std::string, settings::ShortcutBinding>& defaults,
                                                        const settings::AppSettings& stored, bool stored_only) {
  std::vector<settings::ShortcutBinding> out;
  for (const auto& [id, def] : defaults) {
    if (id == "cancel" || id == "pause") continue;
    const auto it = stored.bindings.find(id);
    if (it != stored.bindings.end()) out.push_back(it->second);
    else if (!stored_only) out.push_back(def);
  }
  return out;
}

wire::Status validate_tauri_shortcut(std::string_view binding) {
  if (strings::trim(binding).empty()) return std::unexpected(std::string("Shortcut cannot be empty"));
  const auto parts = binding_parts(binding);
  for (const auto& p : parts) {
    if (p == "fn" || p == "function") {
      return std::unexpected(std::string("The 'fn' key is not supported by Tauri global shortcuts"));
    }
  }
  const bool all_modifiers = std::all_of(parts.begin(), parts.end(), [](const std::string& p) {
    return std::find(kTauriModifierNames.begin(), kTauriModifierNames.end(), p) != kTauriModifierNames.end();
  });
  if (all_modifiers) {
    return std::unexpected(std::string(
        "Tauri shortcuts must include a main key (letter, number, F-key, etc.) in addition to modifiers"));
  }
  return {};
}

wire::Status register_tauri_shortcut(ShortcutApp& app, const settings::ShortcutBinding& binding) {
  const auto& k = binding.current_binding;
  if (auto valid = validate_tauri_shortcut(k); !valid) {
    VIRETH_WARN(kTauriTarget, "register_tauri_shortcut validation error for binding '{}': {}", binding.id, valid.error());
    return valid;
  }
  const auto shortcut = app.plugin().parse(k);
  if (!shortcut) {
    const auto message = fmt::format("Failed to parse shortcut '{}': {}", k, shortcut.error());
    VIRETH_ERROR(kTauriTarget, "register_tauri_shortcut parse error: {}", message);
    return std::unexpected(message);
  }
  if (app.plugin().is_registered(*shortcut)) {
    const auto message = fmt::format("Shortcut '{}' is already in use", k);
    VIRETH_WARN(kTauriTarget, "register_tauri_shortcut duplicate error: {}", message);
    return std::unexpected(message);
  }
  auto registered = app.plugin().register_shortcut(
      *shortcut, [&app, id = binding.id, expected = *shortcut](const Hotkey& fired, bool pressed) {
        if (fired == expected) handle_shortcut_event(app, id, PluginShortcuts::text_of(fired), pressed);
      });
  if (!registered) {
    const auto message = fmt::format("Couldn't register shortcut '{}': {}", k, registered.error());
    VIRETH_ERROR(kTauriTarget, "register_tauri_shortcut registration error: {}", message);
    return std::unexpected(message);
  }
  return {};
}

wire::Status unregister_tauri_shortcut(ShortcutApp& app, const settings::ShortcutBinding& binding) {
  const auto& k = binding.current_binding;
  const auto shortcut = app.plugin().parse(k);
  if (!shortcut) {
    const auto message = fmt::format("Failed to parse shortcut '{}' for unregistration: {}", k, shortcut.error());
    VIRETH_ERROR(kTauriTarget, "unregister_tauri_shortcut parse error: {}", message);
    return std::unexpected(message);
  }
  if (auto removed = app.plugin().unregister(*shortcut); !removed) {
    const auto message = fmt::format("Failed to unregister shortcut '{}': {}", k, removed.error());
    VIRETH_ERROR(kTauriTarget, "unregister_tauri_shortcut error: {}", message);
    return std::unexpected(message);
  }
  return {};
}

wire::Status init_tauri_shortcuts(ShortcutApp& app, std::vector<UnregisteredBinding>* refused) {
  const auto stored = app.store().load_settings_at_start();
  if (!stored) return std::unexpected(stored.error());
  std::size_t attempted = 0, succeeded = 0;
  std::optional<std::string> last_error;
  for (const auto& binding : startup_bindings(app.store().default_bindings(), *stored, false)) {
    ++attempted;
    if (auto r = register_tauri_shortcut(app, binding); r) {
      ++succeeded;
    } else {
      VIRETH_ERROR(kTauriTarget, "Failed to register shortcut {} during init: {}", binding.id, r.error());
      last_error = r.error();
      if (refused) refused->push_back({binding, r.error()});
    }
  }
  if (attempted > 0 && succeeded == 0) {
    return std::unexpected(fmt::format("All {} Tauri shortcut registration(s) failed during init; last error: {}",
                                       attempted, last_error.value_or("unknown")));
  }
  return {};
}

}  // namespace vireth::shortcut

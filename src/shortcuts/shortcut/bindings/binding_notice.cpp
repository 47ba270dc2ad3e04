// The notification of a binding that could not be registered (see binding_notice.h).
#include "shortcuts/shortcut/bindings/binding_notice.h"

#include <fmt/format.h>

#include <array>

#include "platform/key_listener.h"
#include "shortcuts/shortcut/hotkey.h"

namespace vireth::shortcut {

std::string key_caps(std::string_view binding) {
  const auto hotkey = parse_hotkey(binding);
  if (!hotkey) return std::string(binding);
  // Command is the Super key and Option is Alt on this desktop.
  constexpr std::array<std::pair<Modifiers, std::string_view>, 4> kCaps = {
      {{mods::CTRL, "Ctrl"}, {mods::OPT, "Alt"}, {mods::SHIFT, "Shift"}, {mods::CMD, "Super"}}};
  std::string out;
  for (const auto& [bits, cap] : kCaps) {
    if (!(hotkey->modifiers & bits)) continue;
    if (!out.empty()) out += '+';
    out += cap;
  }
  if (hotkey->modifiers & mods::FN) out += out.empty() ? "Fn" : "+Fn";
  if (hotkey->key) {
    if (!out.empty()) out += '+';
    out += key_name(*hotkey->key);
  }
  return out;
}

std::pair<std::string, std::string> unregistered_notice(const UnregisteredBinding& failed, std::string_view store_file) {
  const auto& b = failed.binding;
  const auto caps = key_caps(b.current_binding);
  const std::string reason = failed.error.find(platform::kChordTaken) != std::string::npos
                                 ? std::string("another application already uses this combination")
                                 : failed.error;
  return {fmt::format("Shortcut not available: {}", caps),
          fmt::format("Vireth could not register {} (\"{}\") for {}: {}. To use another combination, quit Vireth and "
                      "set \"current_binding\" of \"{}\" under \"bindings\" in {}.",
                      caps, b.current_binding, b.name.empty() ? b.id : b.name, reason, b.id, store_file)};
}

void notify_unregistered(ShortcutApp& app, const std::vector<UnregisteredBinding>& failed) {
  for (const auto& f : failed) {
    auto notice = unregistered_notice(f, app.store().file().string());
    // The task holds its own copy of the service: it may run after the caller's app has gone.
    (void)app.runtime().spawn_blocking(
        [notify = app.notify, notice = std::move(notice)] { notify(notice.first, notice.second); });
  }
}

}  // namespace vireth::shortcut

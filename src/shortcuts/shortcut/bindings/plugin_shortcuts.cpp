// The global-shortcut plugin over the platform's key grabs (see plugin_shortcuts.h).
#include "shortcuts/shortcut/bindings/plugin_shortcuts.h"

#include <algorithm>

namespace vireth::shortcut {
namespace {

platform::KeyChord chord_of(const Hotkey& h) { return {h.modifiers, static_cast<std::uint8_t>(*h.key)}; }

}  // namespace

std::expected<Hotkey, std::string> PluginShortcuts::parse(std::string_view text) const {
  auto h = parse_hotkey(text);
  if (!h) return std::unexpected(h.error().text());
  if (!h->key) return std::unexpected(std::string("a shortcut needs a main key"));
  if (*h->key >= Key::MouseLeft) return std::unexpected(std::string("mouse buttons cannot be global shortcuts"));
  if (h->modifiers & mods::FN) return std::unexpected(std::string("the fn key cannot be part of a global shortcut"));
  return *h;
}

bool PluginShortcuts::is_registered(const Hotkey& shortcut) const {
  std::lock_guard lock(mutex_);
  return std::find(registered_.begin(), registered_.end(), shortcut) != registered_.end();
}

std::expected<void, std::string> PluginShortcuts::register_shortcut(const Hotkey& shortcut, Handler handler) {
  std::lock_guard lock(mutex_);
  if (std::find(registered_.begin(), registered_.end(), shortcut) != registered_.end()) {
    return std::unexpected(std::string("already registered"));
  }
  auto grabbed = keys_.grab(chord_of(shortcut), [shortcut, handler = std::move(handler)](platform::ChordState s) {
    handler(shortcut, s == platform::ChordState::Pressed);
  });
  if (!grabbed) return std::unexpected(grabbed.error());
  registered_.push_back(shortcut);
  return {};
}

// The ungrab waits for a running handler, which may ask this plugin: outside the lock.
std::expected<void, std::string> PluginShortcuts::unregister(const Hotkey& shortcut) {
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find(registered_.begin(), registered_.end(), shortcut);
    if (it == registered_.end()) return std::unexpected(std::string("the shortcut is not registered"));
    registered_.erase(it);
  }
  return keys_.ungrab(chord_of(shortcut));
}

void PluginShortcuts::unregister_all() {
  std::vector<Hotkey> registered;
  {
    std::lock_guard lock(mutex_);
    registered.swap(registered_);
  }
  for (const auto& shortcut : registered) (void)keys_.ungrab(chord_of(shortcut));
}

}  // namespace vireth::shortcut

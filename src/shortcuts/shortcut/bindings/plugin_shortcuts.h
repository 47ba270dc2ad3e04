// The global-shortcut plugin of the shell: combinations registered with the desktop through the
// platform's key grabs, one handler per combination, and the plugin's own parser (binding
// strings, refusing what a grab cannot hold: the fn key, mouse buttons, modifier-only chords).
// Thread rules: every member may be called from any thread; handlers run on the key listener's
// thread, outside the plugin's lock. Unregistering waits for a running call of the shortcut's
// handler to return (unless it is that call), so it must not hold a lock the handler takes.
#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_listener.h"
#include "shortcuts/shortcut/hotkey.h"

namespace vireth::shortcut {

class PluginShortcuts {
 public:
  using Handler = std::function<void(const Hotkey& shortcut, bool pressed)>;

  explicit PluginShortcuts(platform::KeyListener& keys) : keys_(keys) {}  // `keys` must outlive this
  PluginShortcuts(const PluginShortcuts&) = delete;
  PluginShortcuts& operator=(const PluginShortcuts&) = delete;
  ~PluginShortcuts() { unregister_all(); }

  std::expected<Hotkey, std::string> parse(std::string_view text) const;
  bool is_registered(const Hotkey& shortcut) const;
  std::expected<void, std::string> register_shortcut(const Hotkey& shortcut, Handler handler);
  std::expected<void, std::string> unregister(const Hotkey& shortcut);
  // Unregisters every shortcut; no handler runs once it returns.
  void unregister_all();
  // The plugin's text of a shortcut in its events.
  static std::string text_of(const Hotkey& shortcut) { return format_hotkey(shortcut); }

 private:
  platform::KeyListener& keys_;
  mutable std::mutex mutex_;
  std::vector<Hotkey> registered_;  // under mutex_
};

}  // namespace vireth::shortcut

// The bindings' common operations and the start-up choice of back end (see shortcut.h).
#include "shortcuts/shortcut/bindings/shortcut.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "core/logging/log.h"
#include "shortcuts/shortcut/bindings/tauri_impl.h"
#include "shortcuts/shortcut/bindings/vireth_keys.h"

namespace vireth::shortcut {
namespace {

using settings::KeyboardImplementation;

constexpr std::string_view kNoState = "VirethKeysState not initialized";

// Registers (on) or unregisters a recording-time binding with the back end the setting names.
// The task holds the application (and, while it asks, the key-listener state) until it ends.
void recording_binding_task(ShortcutApp& app, std::string id, bool on) {
  (void)app.runtime().spawn([&app, hold = app.hold_for_work(), id = std::move(id), on] {
    const auto s = app.store().get_settings();
    if (!s) return;
    const auto it = s->bindings.find(id);
    if (it == s->bindings.end()) return;
    const bool keys = s->keyboard_implementation == KeyboardImplementation::VirethKeys;
    wire::Status r;
    if (keys) {
      const auto state = app.vireth_keys();
      if (!state) return;
      r = on ? vireth_keys_register(*state, it->second) : vireth_keys_unregister(*state, it->second);
    } else {
      r = on ? register_tauri_shortcut(app, it->second) : unregister_tauri_shortcut(app, it->second);
    }
    if (on && !r) VIRETH_ERROR(keys ? kVirethKeysTarget : kTauriTarget, "Failed to register {} shortcut: {}", id, r.error());
  });
}

settings::ShortcutBinding answer_card_binding(std::string_view id, std::string_view combination) {
  return {std::string(id), std::string(id), "", std::string(combination), std::string(combination)};
}

}  // namespace

std::string_view implementation_log_name(KeyboardImplementation implementation) {
  return implementation == KeyboardImplementation::VirethKeys ? "VirethKeys" : "Tauri";
}

KeyboardImplementation current_implementation(ShortcutApp& app) {
  const auto s = app.store().get_settings();
  return s ? s->keyboard_implementation : KeyboardImplementation::ShellShortcuts;
}

wire::Status register_shortcut(ShortcutApp& app, const settings::ShortcutBinding& binding) {
  return current_implementation(app) == KeyboardImplementation::VirethKeys ? register_vireth_keys_shortcut(app, binding)
                                                                           : register_tauri_shortcut(app, binding);
}

wire::Status unregister_shortcut(ShortcutApp& app, const settings::ShortcutBinding& binding) {
  return current_implementation(app) == KeyboardImplementation::VirethKeys
             ? unregister_vireth_keys_shortcut(app, binding)
             : unregister_tauri_shortcut(app, binding);
}

wire::Status register_vireth_keys_shortcut(ShortcutApp& app, const settings::ShortcutBinding& binding) {
  const auto state = app.vireth_keys();
  if (!state) return std::unexpected(std::string(kNoState));
  return vireth_keys_register(*state, binding);
}

wire::Status unregister_vireth_keys_shortcut(ShortcutApp& app, const settings::ShortcutBinding& binding) {
  const auto state = app.vireth_keys();
  if (!state) return std::unexpected(std::string(kNoState));
  return vireth_keys_unregister(*state, binding);
}

void register_cancel_shortcut(ShortcutApp& app) { recording_binding_task(app, "cancel", true); }
void register_pause_shortcut(ShortcutApp& app) { recording_binding_task(app, "pause", true); }
void unregister_cancel_shortcut(ShortcutApp& app) { recording_binding_task(app, "cancel", false); }
void unregister_pause_shortcut(ShortcutApp& app) { recording_binding_task(app, "pause", false); }

std::map<std::string, settings::ShortcutBinding> get_bindings(ShortcutApp& app) {
  const auto s = app.store().get_settings();
  return s ? s->bindings : std::map<std::string, settings::ShortcutBinding>{};
}

wire::Status init_shortcut_backend(ShortcutApp& app) {
  const auto stored = app.store().load_settings_at_start();
  if (!stored) return std::unexpected(stored.error());
  // The user hears of every binding the back end in use refused, not only the log.
  std::vector<UnregisteredBinding> refused;
  if (stored->keyboard_implementation != KeyboardImplementation::VirethKeys) {
    auto plugin = init_tauri_shortcuts(app, &refused);
    notify_unregistered(app, refused);
    return plugin;
  }
  const auto keys = init_shortcuts(app, &refused);
  if (keys) {
    notify_unregistered(app, refused);
    return {};
  }
  refused.clear();
  VIRETH_ERROR(kShortcutTarget, "Failed to initialize vireth-keys shortcuts: {}", keys.error());
  VIRETH_WARN(kShortcutTarget, "Falling back to Tauri global shortcut implementation and saving fallback to settings");
  (void)app.store().update_settings([](settings::AppSettings& s) {
    s.keyboard_implementation = KeyboardImplementation::ShellShortcuts;
    return true;
  });
  const auto plugin = init_tauri_shortcuts(app, &refused);
  notify_unregistered(app, refused);
  if (plugin) return {};
  return std::unexpected(fmt::format("vireth-keys init failed ({}), and the Tauri fallback also failed ({})",
                                     keys.error(), plugin.error()));
}

void answer_card_keys_hook(ShortcutApp& app, bool on) {
  // One thread per call, as the hook must return at once; a sequence number keeps a quick on
  // and off in the order they were made.
  static std::mutex order_mutex;
  static std::condition_variable turn;
  static std::uint64_t issued = 0, served = 0;
  std::uint64_t ticket;
  {
    std::lock_guard lock(order_mutex);
    ticket = issued++;
  }
  std::thread([&app, hold = app.hold_for_work(), on, ticket] {
    std::unique_lock lock(order_mutex);
    turn.wait_for(lock, std::chrono::seconds(10), [&] { return served == ticket; });
    lock.unlock();
    set_answer_card_keys(app, on);
    lock.lock();
    served = std::max(served, ticket + 1);
    turn.notify_all();
  }).detach();
}

void set_answer_card_keys(ShortcutApp& app, bool on) {
  if (current_implementation(app) != KeyboardImplementation::VirethKeys) return;
  const auto state = app.vireth_keys();
  if (!state) return;
  for (const auto& binding : {answer_card_binding("answer_card_insert", "enter"),
                              answer_card_binding("answer_card_copy", app.store().system_chord("answer_card_copy", "command+c"))}) {
    const auto r = on ? vireth_keys_register(*state, binding) : vireth_keys_unregister(*state, binding);
    if (!r) VIRETH_DEBUG(kShortcutTarget, "Answer card keys ({}, on {}): {}", binding.id, on, r.error());
  }
}

}  // namespace vireth::shortcut

// The key listener's registry, dispatch and input clocks (see hotkey_manager.h).
#include "shortcuts/shortcut/hotkey_manager.h"

namespace vireth::shortcut {
namespace {

const auto kStartInstant = std::chrono::steady_clock::now();
std::atomic<std::uint64_t> g_last_input{0};
std::atomic<std::uint64_t> g_last_typing{0};
std::atomic<std::uint32_t> g_active_taps{0};

void store_max(std::atomic<std::uint64_t>& slot, std::uint64_t value) {
  auto old = slot.load();
  while (old < value && !slot.compare_exchange_weak(old, value)) {
  }
}

std::optional<Key> key_of(const RawKeyEvent& e) {
  if (e.key >= kKeyCount) return std::nullopt;
  return static_cast<Key>(e.key);
}

bool active_set_matches(ActiveSet* active, Modifiers modifiers, std::optional<Key> key) {
  if (!active) return false;
  std::lock_guard lock(active->mutex);
  for (const auto& h : active->hotkeys) {
    if (h.key == key && modifiers_match(h.modifiers, modifiers)) return true;
  }
  return false;
}

std::optional<platform::KeyChord> grab_chord(const Hotkey& h) {
  if (!h.key || (h.modifiers & mods::FN) || *h.key >= Key::MouseLeft) return std::nullopt;
  return platform::KeyChord{h.modifiers, static_cast<std::uint8_t>(*h.key)};
}

}  // namespace

std::expected<HotkeyId, HotkeyError> register_hotkey(HotkeyRegistry& registry, ActiveSet& active, const Hotkey& hotkey) {
  std::lock_guard lock(registry.mutex);
  for (const auto& [id, h] : registry.hotkeys) {
    if (h == hotkey) {
      return std::unexpected(HotkeyError{HotkeyErrorKind::AlreadyRegistered,
                                         format_hotkey(hotkey) + " (id: " + hotkey_id_text(id) + ")"});
    }
  }
  std::lock_guard set_lock(active.mutex);
  if (active.grabs) {
    if (const auto chord = grab_chord(hotkey)) {
      if (auto grabbed = active.grabs->grab(*chord, [](platform::ChordState) {}); !grabbed) {
        return std::unexpected(HotkeyError{HotkeyErrorKind::Platform, grabbed.error()});
      }
    }
  }
  const HotkeyId id = registry.next_id++;
  registry.hotkeys.emplace(id, hotkey);
  active.hotkeys.insert(hotkey);
  return id;
}

std::expected<void, HotkeyError> unregister_hotkey(HotkeyRegistry& registry, ActiveSet& active, HotkeyId id) {
  std::lock_guard lock(registry.mutex);
  const auto it = registry.hotkeys.find(id);
  if (it == registry.hotkeys.end()) return std::unexpected(HotkeyError{HotkeyErrorKind::NotFound, hotkey_id_text(id)});
  const Hotkey hotkey = it->second;
  registry.hotkeys.erase(it);
  registry.pressed.erase(id);
  std::lock_guard set_lock(active.mutex);
  active.hotkeys.erase(hotkey);
  if (active.grabs) {
    if (const auto chord = grab_chord(hotkey)) (void)active.grabs->ungrab(*chord);
  }
  return {};
}

std::vector<std::pair<HotkeyId, HotkeyState>> dispatch_change(HotkeyRegistry& registry, const RawKeyEvent& change) {
  std::vector<std::pair<HotkeyId, HotkeyState>> out;
  const auto key = key_of(change);
  for (const auto& [id, h] : registry.hotkeys) {
    const bool held = registry.pressed.contains(id);
    if (change.pressed) {
      if (!held && h.key == key && modifiers_match(h.modifiers, change.modifiers)) {
        registry.pressed.insert(id);
        out.emplace_back(id, HotkeyState::Pressed);
      }
      continue;
    }
    if (!held) continue;
    const bool released = h.key ? (key ? key == h.key : !modifiers_match(h.modifiers, change.modifiers)) : !key;
    if (released) {
      registry.pressed.erase(id);
      out.emplace_back(id, HotkeyState::Released);
    }
  }
  return out;
}

HotkeyManager::HotkeyManager(std::unique_ptr<platform::KeyWatch> watch, RawChannel events,
                             std::shared_ptr<ActiveSet> active, std::shared_ptr<std::atomic<bool>> running)
    : watch_(std::move(watch)), events_(std::move(events)), active_(std::move(active)), running_(std::move(running)) {
  g_active_taps.fetch_add(1);
}

HotkeyManager::~HotkeyManager() { stop(); }

void HotkeyManager::stop() {
  running_->store(false);
  if (!watch_) return;
  watch_.reset();
  events_->close();
  g_active_taps.fetch_sub(1);
}

std::expected<std::unique_ptr<HotkeyManager>, HotkeyError> start_hotkey_manager(platform::KeyListener& keys,
                                                                                std::shared_ptr<ActiveSet> active) {
  if (!keys.input_trusted()) return std::unexpected(HotkeyError{HotkeyErrorKind::PermissionDenied, {}});
  auto events = std::make_shared<runtime::Channel<RawKeyEvent>>();
  if (active) active->grabs = &keys;
  // The sink runs on the platform's listener thread: it only queues.
  auto watch = keys.watch([events, active](const RawKeyEvent& change) {
    if (change.kind == 0 && change.pressed && change.key < 109) {
      const auto key = static_cast<Key>(change.key);
      if (!active_set_matches(active.get(), change.modifiers, key)) record_input_activity(key, change.modifiers);
    } else if (change.kind == 0 && change.pressed) {
      record_input_activity(static_cast<Key>(change.key), change.modifiers);
    }
    events->send(change);
  });
  if (!watch) return std::unexpected(HotkeyError{HotkeyErrorKind::EventTapCreation, watch.error()});
  return std::make_unique<HotkeyManager>(std::move(*watch), std::move(events), std::move(active),
                                         std::make_shared<std::atomic<bool>>(true));
}

void hotkey_listener_worker(const HotkeySink& sink, const RawChannel& events, HotkeyRegistry& registry,
                            const std::atomic<bool>& running) {
  while (running.load()) {
    auto next = events->receive();  // the manager's stop closes the channel
    if (std::holds_alternative<runtime::RecvError>(next)) return;
    std::lock_guard lock(registry.mutex);
    for (const auto& [id, state] : dispatch_change(registry, std::get<RawKeyEvent>(next))) {
      if (!sink(id, state)) return;
    }
  }
}

std::uint64_t last_input_us() { return g_last_input.load(); }
std::uint64_t last_typing_key_us() { return g_last_typing.load(); }
std::uint32_t active_tap_threads() { return g_active_taps.load(); }

std::optional<std::chrono::steady_clock::time_point> last_typing_key_instant() {
  const auto stamp = g_last_typing.load();
  if (g_active_taps.load() == 0 || stamp == 0) return std::nullopt;
  return kStartInstant + std::chrono::microseconds(stamp - 1);
}

void record_input_activity(std::optional<Key> key, Modifiers modifiers) {
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t stamp =
      now < kStartInstant
          ? 1
          : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - kStartInstant).count()) + 1;
  store_max(g_last_input, stamp);
  if (key) {
    const auto k = *key;
    const bool navigation = (k >= Key::F1 && k <= Key::F20) || k == Key::Escape || (k >= Key::Home && k <= Key::Down) ||
                            k == Key::Eisu || k == Key::Kana || (k >= Key::CapsLock);
    if (navigation) return;
    if (k == Key::Insert && !(modifiers & (mods::CMD | mods::CTRL))) return;
  }
  store_max(g_last_typing, stamp);
}

}  // namespace vireth::shortcut

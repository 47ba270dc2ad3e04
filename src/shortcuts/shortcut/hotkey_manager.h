// The system-wide key listener of the key-listener back end: a watch of every key change from the
// platform, the hotkey registry with its active set, the dispatch worker that turns changes into
// presses and releases of registered hotkeys, and the process-wide input clocks.
//
// Lock order: registry, then active set. A dispatch sink runs under the registry lock and must
// not register or unregister hotkeys itself (post a message instead).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <variant>

#include "platform/key_listener.h"
#include "core/runtime/channel.h"
#include "shortcuts/shortcut/hotkey.h"

namespace vireth::shortcut {

using RawKeyEvent = platform::RawKeyEvent;
using RawChannel = std::shared_ptr<runtime::Channel<RawKeyEvent>>;

enum class HotkeyState : std::uint8_t { Pressed = 0, Released = 1 };

// The hotkeys whose key events are kept from the focused application. With a key listener, each
// hotkey with a key is also grabbed there so the application never sees it.
struct ActiveSet {
  std::mutex mutex;
  std::unordered_set<Hotkey> hotkeys;
  platform::KeyListener* grabs = nullptr;  // must outlive the set; none: nothing is grabbed
};

struct HotkeyRegistry {
  std::mutex mutex;
  std::map<HotkeyId, Hotkey> hotkeys;
  std::set<HotkeyId> pressed;
  HotkeyId next_id = 0;
};

std::expected<HotkeyId, HotkeyError> register_hotkey(HotkeyRegistry& registry, ActiveSet& active, const Hotkey& hotkey);
std::expected<void, HotkeyError> unregister_hotkey(HotkeyRegistry& registry, ActiveSet& active, HotkeyId id);

// The presses and releases one change gives, in the registry's order; updates `pressed`.
// The caller holds registry.mutex.
std::vector<std::pair<HotkeyId, HotkeyState>> dispatch_change(HotkeyRegistry& registry, const RawKeyEvent& change);

// A running listener: its changes queue on `events()` until the manager is released.
class HotkeyManager {
 public:
  HotkeyManager(std::unique_ptr<platform::KeyWatch> watch, RawChannel events, std::shared_ptr<ActiveSet> active,
                std::shared_ptr<std::atomic<bool>> running);
  HotkeyManager(const HotkeyManager&) = delete;
  HotkeyManager& operator=(const HotkeyManager&) = delete;
  ~HotkeyManager();

  const RawChannel& events() const { return events_; }
  const std::shared_ptr<ActiveSet>& active() const { return active_; }
  const std::shared_ptr<std::atomic<bool>>& running() const { return running_; }
  // Stops the watch and closes the event channel; idempotent.
  void stop();

 private:
  std::unique_ptr<platform::KeyWatch> watch_;
  RawChannel events_;
  std::shared_ptr<ActiveSet> active_;
  std::shared_ptr<std::atomic<bool>> running_;
};

// Fails with kind 1 when the platform refuses to listen, kind 2 when the watch cannot start.
// With an active set, the platform also grabs registered hotkeys through it.
std::expected<std::unique_ptr<HotkeyManager>, HotkeyError> start_hotkey_manager(
    platform::KeyListener& keys, std::shared_ptr<ActiveSet> active);

using HotkeySink = std::function<bool(HotkeyId, HotkeyState)>;
// The dispatch loop: until `running` is false, the channel closes or the sink returns false.
// Looks at `running` at least every 100 ms.
void hotkey_listener_worker(const HotkeySink& sink, const RawChannel& events, HotkeyRegistry& registry,
                            const std::atomic<bool>& running);

// The input clocks: microseconds since the process's start instant plus one, 0 for never.
std::uint64_t last_input_us();
std::uint64_t last_typing_key_us();
std::optional<std::chrono::steady_clock::time_point> last_typing_key_instant();
// Stamps an unmatched key press (typing keys also stamp the typing clock).
void record_input_activity(std::optional<Key> key, Modifiers modifiers);
// Listeners whose watch is running.
std::uint32_t active_tap_threads();

}  // namespace vireth::shortcut

// Key-combination recording (see recording.h).
#include "shortcuts/shortcut/bindings/recording.h"

#include <thread>

#include "core/logging/log.h"
#include "shortcuts/shortcut/bindings/shortcut.h"
#include "shortcuts/shortcut/bindings/vireth_keys.h"

namespace vireth::shortcut {
namespace {

using namespace std::chrono_literals;

struct Pair {
  std::string_view name;
  Modifiers left, right;
};
constexpr Pair kPairs[] = {{"ctrl", mods::CTRL_LEFT, mods::CTRL_RIGHT},
                           {"option", mods::OPT_LEFT, mods::OPT_RIGHT},
                           {"shift", mods::SHIFT_LEFT, mods::SHIFT_RIGHT},
                           {"command", mods::CMD_LEFT, mods::CMD_RIGHT}};

wire::Result<std::shared_ptr<VirethKeysState>> recording_state(ShortcutApp& app) {
  if (current_implementation(app) != settings::KeyboardImplementation::VirethKeys) {
    return std::unexpected(std::string("vireth-keys is not the active keyboard implementation"));
  }
  auto state = app.vireth_keys();
  if (!state) return std::unexpected(std::string("VirethKeysState not initialized"));
  return state;
}

void stop_mode(VirethKeysState& state) {
  state.recording_active.store(false);
  state.recording_running->store(false);
  {
    std::lock_guard lock(state.recording_listener_mutex);
    state.recording_listener.reset();
  }
  {
    std::lock_guard lock(state.recording_binding_id_mutex);
    state.recording_binding_id.reset();
  }
  std::lock_guard lock(state.recording_window_mutex);
  state.recording_window.reset();
}

// `state` outlives the loop: its destructor joins this thread.
void recording_loop(ShortcutApp& app, VirethKeysState* state, std::string window) {
  const auto& running = state->recording_running;
  auto last_change = std::chrono::steady_clock::now();
  while (running->load()) {
    std::optional<RawKeyEvent> change;
    {
      std::lock_guard lock(state->recording_listener_mutex);
      if (state->recording_listener) change = state->recording_listener->events()->try_receive();
    }
    if (!change) {
      if (std::chrono::steady_clock::now() - last_change > kRecordingIdleTimeout) {
        VIRETH_DEBUG(kVirethKeysTarget, "Recording stopped after {} s without a key", kRecordingIdleTimeout.count());
        break;
      }
      std::this_thread::sleep_for(10ms);
      continue;
    }
    last_change = std::chrono::steady_clock::now();
    if (auto sent = app.app().emit_to(window, "vireth-keys-event", recording_payload(*change)); !sent) {
      VIRETH_ERROR(kVirethKeysTarget, "Failed to emit key event: {}", sent.error());
      break;  // the page is gone: recording must not outlive it
    }
  }
  // Ending on its own switches the mode off, unless a newer recording has taken over.
  if (running->load()) stop_mode(*state);
  VIRETH_DEBUG(kVirethKeysTarget, "Recording loop ended");
}

}  // namespace

std::string recorded_hotkey_string(const RawKeyEvent& change) {
  std::string out;
  auto add = [&](std::string_view part) {
    if (!out.empty()) out += '+';
    out += part;
  };
  // With a key the combination names each modifier without its side, as the page's own capture
  // does: the user pressed Ctrl+Alt+D, not the left Ctrl and the left Alt. A combination of
  // modifiers alone keeps a side held on its own (right Ctrl as a push-to-talk key), which is
  // what tells it from the same modifier held for another application's shortcut.
  const bool with_key = change.key < kKeyCount;
  for (const auto& p : kPairs) {
    const bool l = change.modifiers & p.left, r = change.modifiers & p.right;
    if ((l && r) || (with_key && (l || r))) add(p.name);
    else if (l) add(std::string(p.name) + "_left");
    else if (r) add(std::string(p.name) + "_right");
  }
  if (change.modifiers & mods::FN) add("fn");
  if (with_key) add(key_name(static_cast<Key>(change.key)));
  return out;
}

wire::OrderedJson recording_payload(const RawKeyEvent& change) {
  wire::OrderedJson modifiers = wire::OrderedJson::array();
  for (const auto& p : kPairs) {
    if ((change.modifiers & (p.left | p.right)) == (p.left | p.right)) modifiers.push_back(p.name);
  }
  if (change.modifiers & mods::FN) modifiers.push_back("fn");
  wire::OrderedJson j;
  j["modifiers"] = modifiers;
  j["key"] = change.key < kKeyCount ? wire::OrderedJson(key_name(static_cast<Key>(change.key))) : wire::OrderedJson();
  j["is_key_down"] = change.pressed;
  j["hotkey_string"] = recorded_hotkey_string(change);
  return j;
}

wire::Status start_vireth_keys_recording(ShortcutApp& app, const std::string& binding_id, const std::string& window) {
  auto state = recording_state(app);
  if (!state) return std::unexpected(state.error());
  auto& s = **state;
  if (s.recording_active.load()) return std::unexpected(std::string("Already recording"));
  auto listener = start_hotkey_manager(app.keys(), nullptr);
  if (!listener) return std::unexpected("Failed to create keyboard listener: " + listener.error().text());
  {
    std::lock_guard lock(s.recording_thread_mutex);
    if (s.recording_thread.joinable()) s.recording_thread.join();  // an ended loop (bounded by its 10 ms poll)
  }
  {
    std::lock_guard lock(s.recording_listener_mutex);
    s.recording_listener = std::move(*listener);
  }
  {
    std::lock_guard lock(s.recording_binding_id_mutex);
    s.recording_binding_id = binding_id;
  }
  {
    std::lock_guard lock(s.recording_window_mutex);
    s.recording_window = window;
  }
  s.recording_active.store(true);
  s.recording_running->store(true);
  std::lock_guard lock(s.recording_thread_mutex);
  s.recording_thread = std::thread(recording_loop, std::ref(app), state->get(), window);
  VIRETH_DEBUG(kVirethKeysTarget, "Started vireth-keys recording mode");
  return {};
}

wire::Status stop_vireth_keys_recording(ShortcutApp& app) {
  auto state = recording_state(app);
  if (!state) return std::unexpected(state.error());
  stop_mode(**state);
  VIRETH_DEBUG(kVirethKeysTarget, "Stopped vireth-keys recording mode");
  return {};
}

void window_closed(ShortcutApp& app, const std::string& window) {
  const auto state = app.vireth_keys();
  if (!state) return;
  {
    std::lock_guard lock(state->recording_window_mutex);
    if (state->recording_window != window) return;
  }
  stop_mode(*state);
}

}  // namespace vireth::shortcut

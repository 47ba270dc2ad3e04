// The key-listener back end (see vireth_keys.h).
#include "shortcuts/shortcut/bindings/vireth_keys.h"

#include <map>

#include "core/logging/log.h"
#include "shortcuts/shortcut/bindings/accessibility_watcher.h"
#include "shortcuts/shortcut/bindings/handler.h"
#include "shortcuts/shortcut/bindings/tauri_impl.h"

namespace vireth::shortcut {
namespace {

using namespace std::chrono_literals;

struct ManagerThread {
  std::unique_ptr<CommandSender> sender;
  std::thread thread;
};

ManagerThread start_manager_thread(ShortcutApp& app) {
  auto channel = std::make_shared<runtime::Channel<ManagerCommand>>();
  std::thread thread([&app, channel] { vireth_keys_manager_loop(app, channel); });
  return {std::make_unique<CommandSender>(channel), std::move(thread)};
}

wire::Status request(VirethKeysState& state, ManagerCommand command, std::string_view what) {
  auto reply = std::get_if<RegisterCommand>(&command) ? std::get<RegisterCommand>(command).reply
                                                      : std::get<UnregisterCommand>(command).reply;
  {
    std::lock_guard lock(state.command_mutex);
    if (!state.command_sender || !state.command_sender->send(std::move(command))) {
      return std::unexpected(fmt::format("Failed to send {} command", what));
    }
  }
  auto answer = reply->receive_for(3s);
  if (auto* error = std::get_if<runtime::RecvError>(&answer)) {
    if (*error == runtime::RecvError::timeout) return std::unexpected(std::string(kManagerTimeout));
    return std::unexpected(fmt::format("Failed to receive {} response", what));
  }
  return std::get<wire::Status>(answer);
}

Reply make_reply() { return std::make_shared<runtime::Channel<wire::Status>>(); }

// Registers the start-up bindings; `on_error` decides per failure whether to go on.
template <class OnError>
std::size_t register_startup(ShortcutApp& app, VirethKeysState& state, OnError on_error) {
  const auto stored = app.store().load_settings_at_start();
  if (!stored) return 0;
  std::size_t succeeded = 0;
  for (const auto& binding : startup_bindings(app.store().default_bindings(), *stored, true)) {
    if (auto r = vireth_keys_register(state, binding); r) {
      ++succeeded;
    } else if (!on_error(binding, r.error())) {
      break;
    }
  }
  return succeeded;
}

void reply_to(ManagerCommand& command, wire::Status status) {
  if (auto* r = std::get_if<RegisterCommand>(&command)) r->reply->send(std::move(status));
  else if (auto* u = std::get_if<UnregisterCommand>(&command)) u->reply->send(std::move(status));
}

}  // namespace

VirethKeysState::VirethKeysState(std::unique_ptr<CommandSender> sender, std::thread thread)
    : command_sender(std::move(sender)), thread_handle(std::move(thread)) {}

VirethKeysState::~VirethKeysState() {
  if (!shutdown_manager(*this)) {
    std::lock_guard lock(thread_mutex);
    if (thread_handle && thread_handle->joinable()) thread_handle->detach();
  }
  {
    std::lock_guard lock(command_mutex);
    command_sender.reset();
  }
  {
    std::lock_guard lock(recording_listener_mutex);
    recording_listener.reset();
  }
  std::lock_guard lock(recording_thread_mutex);
  if (recording_thread.joinable()) recording_thread.join();
}

void vireth_keys_manager_loop(ShortcutApp& app, CommandChannel commands) {
  VIRETH_INFO(kVirethKeysTarget, "vireth-keys manager thread started");
  auto active = std::make_shared<ActiveSet>();
  auto manager = start_hotkey_manager(app.keys(), active);
  if (!manager) {
    const auto error = manager.error().text();
    VIRETH_ERROR(kVirethKeysTarget, "Failed to create HotkeyManager: {}", error);
    // Requests already queued learn why instead of waiting out their deadline.
    commands->close();
    while (auto queued = commands->try_receive()) reply_to(*queued, std::unexpected("Failed to create HotkeyManager: " + error));
    return;
  }
  HotkeyRegistry registry;
  std::thread worker([&] {
    hotkey_listener_worker([&](HotkeyId id, HotkeyState s) { return commands->send(HotkeyEventCommand{id, s}); },
                           (*manager)->events(), registry, *(*manager)->running());
  });
  std::map<std::string, HotkeyId> by_binding;
  std::map<HotkeyId, std::pair<std::string, std::string>> by_hotkey;
  bool running = true;
  while (running) {
    auto next = commands->receive_for(1s);
    if (auto* error = std::get_if<runtime::RecvError>(&next)) {
      if (*error == runtime::RecvError::timeout) continue;
      VIRETH_INFO(kVirethKeysTarget, "Command channel disconnected, shutting down");
      break;
    }
    auto& command = std::get<ManagerCommand>(next);
    if (auto* r = std::get_if<RegisterCommand>(&command)) {
      const auto hotkey = parse_hotkey(r->binding);
      if (!hotkey) {
        r->reply->send(std::unexpected(fmt::format("Failed to parse hotkey '{}': {}", r->binding, hotkey.error().text())));
        continue;
      }
      // A binding holds one combination: its old one goes first, so none stays without an action.
      if (const auto previous = by_binding.find(r->binding_id); previous != by_binding.end()) {
        (void)unregister_hotkey(registry, *active, previous->second);
        by_hotkey.erase(previous->second);
        by_binding.erase(previous);
      }
      const auto id = register_hotkey(registry, *active, *hotkey);
      if (!id) {
        r->reply->send(std::unexpected("Failed to register hotkey: " + id.error().text()));
        continue;
      }
      by_binding[r->binding_id] = *id;
      by_hotkey[*id] = {r->binding_id, r->binding};
      VIRETH_DEBUG(kVirethKeysTarget, "Registered vireth-keys shortcut: {} -> {}", r->binding_id, hotkey_debug(*hotkey));
      r->reply->send({});
    } else if (auto* u = std::get_if<UnregisterCommand>(&command)) {
      const auto it = by_binding.find(u->binding_id);
      if (it == by_binding.end()) {
        u->reply->send({});
        continue;
      }
      const HotkeyId id = it->second;
      by_binding.erase(it);
      by_hotkey.erase(id);
      if (auto done = unregister_hotkey(registry, *active, id); !done) {
        u->reply->send(std::unexpected("Failed to unregister hotkey: " + done.error().text()));
        continue;
      }
      VIRETH_DEBUG(kVirethKeysTarget, "Unregistered vireth-keys shortcut: {}", u->binding_id);
      u->reply->send({});
    } else if (auto* e = std::get_if<HotkeyEventCommand>(&command)) {
      const auto it = by_hotkey.find(e->id);
      if (it == by_hotkey.end()) continue;
      const bool pressed = e->state == HotkeyState::Pressed;
      VIRETH_DEBUG(kVirethKeysTarget, "vireth-keys event: binding={}, hotkey={}, state={}", it->second.first,
                   it->second.second, pressed ? "Pressed" : "Released");
      handle_shortcut_event(app, it->second.first, it->second.second, pressed);
    } else if (std::holds_alternative<ShutdownCommand>(command)) {
      VIRETH_INFO(kVirethKeysTarget, "vireth-keys manager thread shutting down");
      running = false;
    } else {
      VIRETH_INFO(kVirethKeysTarget, "Command channel disconnected, shutting down");
      running = false;
    }
  }
  VIRETH_INFO(kVirethKeysTarget, "vireth-keys manager thread stopped");
  // No combination stays grabbed without a thread to act on it.
  for (const auto& [id, binding] : by_hotkey) (void)unregister_hotkey(registry, *active, id);
  (*manager)->stop();  // closes the raw channel: the worker ends
  worker.join();
  commands->close();
}

wire::Status vireth_keys_register(VirethKeysState& state, const settings::ShortcutBinding& binding) {
  return request(state, RegisterCommand{make_reply(), binding.id, binding.current_binding}, "register");
}

wire::Status vireth_keys_unregister(VirethKeysState& state, const settings::ShortcutBinding& binding) {
  return request(state, UnregisterCommand{binding.id, make_reply()}, "unregister");
}

wire::Status init_shortcuts(ShortcutApp& app, std::vector<UnregisteredBinding>* refused) {
  bool expected = false;
  if (!app.shortcuts_initialized.compare_exchange_strong(expected, true)) {
    VIRETH_WARN(kVirethKeysTarget, "init_shortcuts called again — ignoring, already initialized");
    return {};
  }
  auto started = start_manager_thread(app);
  auto state = std::make_shared<VirethKeysState>(std::move(started.sender), std::move(started.thread));
  std::optional<std::string> timed_out, last_error;
  std::size_t attempted = 0;
  const auto succeeded = register_startup(app, *state, [&](const settings::ShortcutBinding& binding, const std::string& error) {
    const auto& id = binding.id;
    ++attempted;
    if (error == kManagerTimeout) {
      VIRETH_ERROR(kVirethKeysTarget,
                   "vireth-keys: aborting shortcut setup — manager thread appears unresponsive (timed out on '{}'); "
                   "returning error so the dispatcher falls back to Tauri (#1281).",
                   id);
      timed_out = error;
      return false;
    }
    VIRETH_ERROR(kVirethKeysTarget, "Failed to register vireth-keys shortcut {} during init: {}", id, error);
    last_error = error;
    if (refused) refused->push_back({binding, error});
    return true;
  });
  // Shortcuts that are all dead are no success: the caller falls back to the plugin back end.
  if (timed_out || (attempted > 0 && succeeded == 0)) {
    app.shortcuts_initialized.store(false);
    state.reset();
    if (timed_out) return std::unexpected(*timed_out);
    return std::unexpected(
        fmt::format("All {} vireth-keys shortcut registration(s) failed during init; last error: {}", attempted,
                    last_error.value_or("unknown")));
  }
  (void)app.manage_vireth_keys(std::move(state));
  VIRETH_INFO(kVirethKeysTarget, "vireth-keys shortcuts initialized");
  app.start_watcher([&app, trusted = app.keys().input_trusted()](std::stop_token stop) {
    accessibility_watcher(app, trusted, stop);
  });
  return {};
}

bool shutdown_manager(VirethKeysState& state) {
  state.recording_active.store(false);
  state.recording_running->store(false);
  {
    std::lock_guard lock(state.command_mutex);
    if (state.command_sender) (void)state.command_sender->send(ShutdownCommand{});
  }
  std::optional<std::thread> handle;
  {
    std::lock_guard lock(state.thread_mutex);
    handle = std::move(state.thread_handle);
    state.thread_handle.reset();
  }
  if (!handle || !handle->joinable()) return true;
  auto done = std::make_shared<runtime::Channel<bool>>();
  std::thread([t = std::move(*handle), done]() mutable {
    t.join();
    done->send(true);
  }).detach();
  if (std::holds_alternative<bool>(done->receive_for(2s))) return true;
  VIRETH_WARN(kVirethKeysTarget, "vireth-keys: previous listener thread did not exit within 2s — abandoning it (#1281)");
  return false;
}

wire::Status restart(ShortcutApp& app, VirethKeysState& state) {
  bool expected = false;
  if (!app.restart_in_progress.compare_exchange_strong(expected, true)) {
    VIRETH_WARN(kVirethKeysTarget, "restart() called while another restart is already in progress — ignoring");
    return {};
  }
  if (!shutdown_manager(state)) {
    VIRETH_ERROR(kVirethKeysTarget,
                 "vireth-keys: previous listener thread did not shut down cleanly during restart — not spawning a "
                 "replacement; user must restart Vireth (#1281)");
    (void)app.emit_all("listener-restart-required",
                       "Vireth's shortcut listener didn't shut down cleanly and needs a restart. Please quit and reopen "
                       "Vireth.");
    app.restart_in_progress.store(false);
    return {};
  }
  auto started = start_manager_thread(app);
  {
    std::lock_guard lock(state.command_mutex);
    state.command_sender = std::move(started.sender);
  }
  {
    std::lock_guard lock(state.thread_mutex);
    state.thread_handle = std::move(started.thread);
  }
  register_startup(app, state, [](const settings::ShortcutBinding& binding, const std::string& error) {
    VIRETH_ERROR(kVirethKeysTarget, "Failed to re-register vireth-keys shortcut {} after restart: {}", binding.id, error);
    return true;
  });
  VIRETH_INFO(kVirethKeysTarget, "vireth-keys: manager thread restarted (#1281)");
  app.restart_in_progress.store(false);
  return {};
}

}  // namespace vireth::shortcut

// The key-listener back end: bindings registered as hotkeys with the system-wide key listener,
// all listener work on one manager thread fed by a command channel, callers waiting at most 3 s
// for its reply; presses and releases reach the shortcut handler on the manager thread.
//
// Lock rules: no two of the state's mutexes are held at once; `command_sender` is held only while
// one command is sent, never during the wait for a reply.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/runtime/channel.h"
#include "core/settings/records.h"
#include "shortcuts/shortcut/bindings/binding_notice.h"
#include "shortcuts/shortcut/bindings/shortcut_app.h"
#include "shortcuts/shortcut/hotkey_manager.h"

namespace vireth::shortcut {

inline constexpr std::string_view kVirethKeysTarget = "vireth_app_lib::shortcut::vireth_keys";
inline constexpr std::string_view kManagerTimeout = "manager thread did not respond within 3s — possibly wedged during setup";

using Reply = std::shared_ptr<runtime::Channel<wire::Status>>;
struct RegisterCommand {
  Reply reply;
  std::string binding_id;
  std::string binding;
};
struct UnregisterCommand {
  std::string binding_id;
  Reply reply;
};
struct ShutdownCommand {};
struct HotkeyEventCommand {
  HotkeyId id;
  HotkeyState state;
};
struct StopCommand {};
using ManagerCommand = std::variant<RegisterCommand, UnregisterCommand, ShutdownCommand, HotkeyEventCommand, StopCommand>;
using CommandChannel = std::shared_ptr<runtime::Channel<ManagerCommand>>;

// The sending end held by the state: dropping or replacing it first sends Stop to its thread.
class CommandSender {
 public:
  explicit CommandSender(CommandChannel channel) : channel_(std::move(channel)) {}
  CommandSender(const CommandSender&) = delete;
  CommandSender& operator=(const CommandSender&) = delete;
  ~CommandSender() { channel_->send(StopCommand{}); }
  bool send(ManagerCommand command) { return channel_->send(std::move(command)); }
  // True once the manager thread has left its loop (it closes the channel on its way out).
  bool closed() const { return channel_->closed(); }

 private:
  CommandChannel channel_;
};

class VirethKeysState {
 public:
  VirethKeysState(std::unique_ptr<CommandSender> sender, std::thread thread);
  VirethKeysState(const VirethKeysState&) = delete;
  VirethKeysState& operator=(const VirethKeysState&) = delete;
  // Runs shutdown_manager, then drops the sender (Stop) and a recording listener still held.
  ~VirethKeysState();

  std::shared_ptr<std::atomic<bool>> recording_running = std::make_shared<std::atomic<bool>>(false);
  std::mutex command_mutex;
  std::unique_ptr<CommandSender> command_sender;  // under command_mutex
  std::mutex thread_mutex;
  std::optional<std::thread> thread_handle;  // under thread_mutex
  std::mutex recording_listener_mutex;
  std::unique_ptr<HotkeyManager> recording_listener;  // under recording_listener_mutex
  std::mutex recording_binding_id_mutex;
  std::optional<std::string> recording_binding_id;  // under recording_binding_id_mutex
  std::atomic<bool> recording_active{false};
  std::mutex recording_window_mutex;
  std::optional<std::string> recording_window;  // under recording_window_mutex: the page that asked
  std::mutex recording_thread_mutex;
  std::thread recording_thread;  // under recording_thread_mutex; joined by the next start and the destructor
};

// Starts the manager and registers the start-up bindings; each one refused is added to `refused`
// when given.
wire::Status init_shortcuts(ShortcutApp& app, std::vector<UnregisteredBinding>* refused = nullptr);
wire::Status vireth_keys_register(VirethKeysState& state, const settings::ShortcutBinding& binding);
wire::Status vireth_keys_unregister(VirethKeysState& state, const settings::ShortcutBinding& binding);
wire::Status restart(ShortcutApp& app, VirethKeysState& state);
bool shutdown_manager(VirethKeysState& state);
void vireth_keys_manager_loop(ShortcutApp& app, CommandChannel commands);

}  // namespace vireth::shortcut

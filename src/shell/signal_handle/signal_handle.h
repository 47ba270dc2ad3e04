// SIGUSR1 and SIGUSR2 from outside: the handlers are installed with sigaction before any thread
// starts, so the signals never end the process; the handler only marks the signal pending and
// wakes the signal thread through a self-pipe (no lock, no allocation). The signal thread maps
// each pending signal to its binding and hands a toggle press to the coordinator. SIGTERM and
// SIGINT take the same path and ask the shell's event loop to end (the orderly quit follows).
//
// Thread rules: install_signal_handlers once, on the main thread, before any other thread;
// SignalThread is started once and lives until the process ends.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vireth::signal_handle {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::signal_handle";

// Installs the handlers for SIGUSR1 and SIGUSR2, and with `termination` for SIGTERM and SIGINT
// too (a headless run keeps their default effect); fails when the pipe or a handler cannot be set up.
std::expected<void, std::string> install_signal_handlers(bool termination = true);

// Whether a SIGTERM or SIGINT is pending: it came and the signal thread has not taken it (before
// that thread starts, none is taken). A wait early in start-up asks this so that such a signal
// still ends it.
bool termination_requested();

// The binding and source a signal stands for: SIGUSR1 "command", SIGUSR2 "transcribe"; none
// for other numbers.
struct SignalRequest {
  std::string_view binding_id;
  std::string_view source;
};
std::optional<SignalRequest> request_for(int signal_number);

// What the signal thread calls: a press for a binding, and the end of the event loop. Filled by
// `initialize_app` in src/shell/program/run.cpp.
struct SignalTargets {
  std::function<void(std::string_view binding_id, std::string_view source)> send_to_coordinator;
  std::function<void()> request_quit;
};

// Starts the signal thread (unnamed, detached): each wake-up takes the pending signals in
// increasing number, several deliveries of one signal counting as one. Logs "Signal handlers
// registered (SIGUSR1, SIGUSR2)" at debug level; fails when the handlers were not installed or
// the thread cannot start.
std::expected<void, std::string> register_signal_handlers(SignalTargets targets);

}  // namespace vireth::signal_handle

// The signal handlers, the self-pipe and the signal thread.
#include "shell/signal_handle/signal_handle.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fmt/format.h>

#include "core/logging/log.h"

namespace vireth::signal_handle {
namespace {

// Pending signals as bits; set by the handler, taken by the thread. Lock-free on every target.
std::atomic<unsigned> pending{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);
int wake_pipe[2] = {-1, -1};
std::atomic<bool> installed{false};

constexpr unsigned kUsr1 = 1u << 0, kUsr2 = 1u << 1, kQuit = 1u << 2;

void on_signal(int number) {
  const int saved = errno;
  const unsigned bit = number == SIGUSR1 ? kUsr1 : number == SIGUSR2 ? kUsr2 : kQuit;
  pending.fetch_or(bit, std::memory_order_release);
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(wake_pipe[1], &byte, 1);  // a full pipe already wakes the thread
  errno = saved;
}

void signal_loop(SignalTargets targets) {
  for (;;) {
    pollfd fd{wake_pipe[0], POLLIN, 0};
    if (::poll(&fd, 1, -1) < 0 && errno != EINTR) return;
    char buffer[64];
    while (::read(wake_pipe[0], buffer, sizeof buffer) > 0) {
    }
    const unsigned taken = pending.exchange(0, std::memory_order_acquire);
    for (const int number : {SIGUSR1, SIGUSR2}) {
      if (!(taken & (number == SIGUSR1 ? kUsr1 : kUsr2))) continue;
      const auto request = request_for(number);
      VIRETH_DEBUG(kLogTarget, "Received {}", request->source);
      targets.send_to_coordinator(request->binding_id, request->source);
    }
    if (taken & kQuit) targets.request_quit();
  }
}

}  // namespace

bool termination_requested() { return (pending.load(std::memory_order_acquire) & kQuit) != 0; }

std::optional<SignalRequest> request_for(int signal_number) {
  if (signal_number == SIGUSR1) return SignalRequest{"command", "SIGUSR1"};
  if (signal_number == SIGUSR2) return SignalRequest{"transcribe", "SIGUSR2"};
  return std::nullopt;
}

std::expected<void, std::string> install_signal_handlers(bool termination) {
  if (installed.load()) return {};
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return std::unexpected(fmt::format("cannot make the signal pipe: {}", std::strerror(errno)));
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT}) {
    if (!termination && (number == SIGTERM || number == SIGINT)) continue;
    if (::sigaction(number, &action, nullptr) != 0)
      return std::unexpected(fmt::format("cannot handle signal {}: {}", number, std::strerror(errno)));
  }
  installed.store(true);
  return {};
}

std::expected<void, std::string> register_signal_handlers(SignalTargets targets) {
  if (!installed.load()) return std::unexpected(std::string("the signal handlers are not installed"));
  VIRETH_DEBUG(kLogTarget, "Signal handlers registered (SIGUSR1, SIGUSR2)");
  // A thread of its own, detached: the loop waits for signals for as long as the process runs, so
  // a pool that waited for it at its end would never end.
  try {
    std::thread(signal_loop, std::move(targets)).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("cannot start the signal thread: {}", e.what()));
  }
  return {};
}

}  // namespace vireth::signal_handle

// The local model server sidecar: the AI editor's own provider, a server program shipped beside
// Vireth's executable ("Vireth AI") run as a child process on a free loopback port, with its own
// model store and home folder, its proxies pointed at loopback, and its output recorded (by kind
// and length only) in its log. The manager starts it, waits until it answers, warms the model up
// and measures its speed, keeps at most one server, and stops it in order.
//
// Thread rules: every method may be called from any thread. The slot's mutex is held only to
// read or swap the slot, never while a server starts or stops. Starting and stopping block the
// calling thread (callers run them as tasks on the runtime's blocking pool).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/app_handle.h"
#include "models/ollama_manager/child_process.h"
#include "models/ollama_manager/orphans.h"
#include "platform/paths.h"

namespace vireth::ollama {

enum class SidecarState { Running = 0, Starting = 1, NotRunning = 2, Failed = 3 };

struct SidecarError {
  enum class Kind { NotSupported, Port, Spawn, OwnExecutable, BinaryMissing, ModelsDir, HomeDir, NotReady, ExitedEveryAttempt };
  Kind kind;
  std::string detail;         // reason, error text or path
  std::uint32_t number = 0;   // seconds of NotReady, attempts of ExitedEveryAttempt
  std::string message() const;
};

struct RunningSidecar {
  std::optional<double> warmup_ms_per_token;
  ChildProcess child;
  std::uint16_t port = 0;
};

// The waits of a start; the defaults are the product's.
struct SidecarTimings {
  std::chrono::milliseconds ready_timeout{30'000};
  std::chrono::milliseconds probe_timeout{500};
  std::chrono::milliseconds probe_pause{200};
  std::chrono::milliseconds speed_test_wait{300'000};
  std::chrono::milliseconds warmup_timeout{60'000};
  StopTimings stop{};
};

inline constexpr std::uint32_t kAttempts = 3;

class SidecarManager {
 public:
  // `app` and `paths` must outlive the manager; `on_ai_editor_ready` runs after each kept start.
  SidecarManager(app::AppHandle& app, const platform::Paths& paths, std::function<void()> on_ai_editor_ready,
                 SidecarTimings timings = {});
  ~SidecarManager();
  SidecarManager(const SidecarManager&) = delete;
  SidecarManager& operator=(const SidecarManager&) = delete;

  // Starts the server for `model` unless one runs or a start is in flight (then waits for that
  // one). Never fails towards the caller: the outcome shows in sidecar_state and the log.
  void start_sidecar(std::string_view model);
  std::expected<RunningSidecar, SidecarError> spawn_sidecar(std::string_view model);

  // The kept server's port, or none. A kept server that has ended is taken out of the slot.
  std::optional<std::uint16_t> sidecar_port();
  SidecarState sidecar_state();

  // Ends the servers an earlier run of this installation left behind (once per process).
  void clear_orphans() { clean_up_orphans(paths_); }

  // Takes the server out of the slot and shuts it down.
  void stop_sidecar();
  void shut_down_sidecar(RunningSidecar sidecar);
  void remove_pid_file();

 private:
  void drop_crashed_locked();
  std::optional<double> warm_up(std::uint16_t port, std::string_view model);

  app::AppHandle& app_;
  const platform::Paths& paths_;
  // The constructor's: `DictationWiring::DictationWiring` (src/shell/program/dictation_wiring.cpp).
  std::function<void()> on_ai_editor_ready_;
  const SidecarTimings timings_;
  std::mutex slot_mutex_;
  std::optional<RunningSidecar> slot_;
  std::atomic<bool> start_in_flight_{false};
  std::atomic<bool> start_failed_{false};
};

// Whether the process `pid` holds the socket listening on 127.0.0.1:`port` (read from /proc).
bool listener_owned_by(pid_t pid, std::uint16_t port);

}  // namespace vireth::ollama

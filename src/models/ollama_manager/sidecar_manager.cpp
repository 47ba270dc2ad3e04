// The local model server sidecar (see the header).
#include "models/ollama_manager/sidecar_manager.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/json_wire/wire.h"
#include "models/llm_client/http_client.h"
#include "core/logging/log.h"
#include "core/machine_facts/os_version.h"
#include "models/ollama_manager/orphans.h"
#include "models/ollama_manager/sidecar_log.h"
#include "models/ollama_manager/sidecar_paths.h"
#include "models/ollama_manager/speed_test_running.h"
#include "core/private_files/private_files.h"
#include "core/settings/editor_speed.h"
#include "core/settings/portable.h"

namespace vireth::ollama {
namespace {

constexpr std::chrono::milliseconds kInFlightPoll{100};
constexpr std::chrono::milliseconds kSpeedTestPoll{500};
constexpr std::size_t kMaxProbeBytes = 1024 * 1024;

std::string loopback_url(std::uint16_t port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// One request to the server; the status and body, or the client's error text.
std::expected<std::pair<int, std::string>, std::string> exchange(std::uint16_t port, std::string_view path,
                                                                 std::string_view method, std::string body,
                                                                 std::chrono::milliseconds limit) {
  auto address = llm_client::parse_local_address(loopback_url(port, path));
  if (!address) return std::unexpected(address.error());
  auto client = llm_client::HttpClient::create({{"content-type", "application/json"}}, {limit, limit});
  if (!client) return std::unexpected(client.error());
  auto request = client->start(*address, method, std::move(body));
  auto status = request->wait_status();
  if (!status) return std::unexpected(status.error());
  auto reply = request->read_all(kMaxProbeBytes);
  if (!reply) return std::unexpected(reply.error());
  return std::pair{*status, std::move(*reply)};
}

bool answers_model_list(std::uint16_t port, std::chrono::milliseconds limit) {
  auto reply = exchange(port, "/api/tags", "GET", "", limit);
  if (!reply || reply->first != 200) return false;
  const auto json = nlohmann::json::parse(reply->second, nullptr, false);
  return json.is_object() && json.contains("models") && json["models"].is_array();
}

std::optional<std::string> socket_inode_listening(std::uint16_t port) {
  std::ifstream tcp("/proc/net/tcp");
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::string line;
  std::getline(tcp, line);  // the header
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (local == wanted && state == "0A") return inode;
  }
  return std::nullopt;
}

}  // namespace

std::string SidecarError::message() const {
  switch (kind) {
    case Kind::NotSupported: return detail;
    case Kind::Port: return "failed to allocate a local port for the Ollama sidecar: " + detail;
    case Kind::Spawn: return "failed to spawn the Ollama sidecar process: " + detail;
    case Kind::OwnExecutable: return "could not locate Vireth's own executable: " + detail;
    case Kind::BinaryMissing: return "the bundled Ollama binary is missing at " + detail;
    case Kind::ModelsDir: return "could not prepare the Ollama models directory: " + detail;
    case Kind::HomeDir: return "could not prepare the Ollama sidecar home directory: " + detail;
    case Kind::NotReady:
      return "the Ollama sidecar did not become ready within " + std::to_string(number) + " seconds";
    case Kind::ExitedEveryAttempt:
      return "the Ollama sidecar exited before becoming ready on all " + std::to_string(number) + " attempts";
  }
  return detail;
}

bool listener_owned_by(pid_t pid, std::uint16_t port) {
  const auto inode = socket_inode_listening(port);
  if (!inode) return false;
  const std::string wanted = "socket:[" + *inode + "]";
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(fd.path(), link_ec).string() == wanted) return true;
  }
  return false;
}

SidecarManager::SidecarManager(app::AppHandle& app, const platform::Paths& paths,
                               std::function<void()> on_ai_editor_ready, SidecarTimings timings)
    : app_(app), paths_(paths), on_ai_editor_ready_(std::move(on_ai_editor_ready)), timings_(timings) {}

SidecarManager::~SidecarManager() { stop_sidecar(); }

void SidecarManager::drop_crashed_locked() {
  if (!slot_) return;
  auto ended = slot_->child.try_wait();
  if (!ended || !*ended) return;
  VIRETH_WARN(kLogTarget, "ollama sidecar: the server on port {} has ended ({}); it is no longer running", slot_->port,
              slot_->child.status_text());
  slot_.reset();
  remove_pid_file();
}

std::optional<std::uint16_t> SidecarManager::sidecar_port() {
  std::lock_guard lock(slot_mutex_);
  drop_crashed_locked();
  if (!slot_) return std::nullopt;
  return slot_->port;
}

SidecarState SidecarManager::sidecar_state() {
  {
    std::lock_guard lock(slot_mutex_);
    drop_crashed_locked();
    if (slot_) return SidecarState::Running;
  }
  if (start_in_flight_) return SidecarState::Starting;
  return start_failed_ ? SidecarState::Failed : SidecarState::NotRunning;
}

void SidecarManager::remove_pid_file() {
  const auto data_dir = settings::app_data_dir(paths_);
  if (!data_dir) return;
  std::error_code ec;
  std::filesystem::remove(*data_dir / std::string(kPidFileName), ec);
}

void SidecarManager::start_sidecar(std::string_view model) {
  {
    std::lock_guard lock(slot_mutex_);
    drop_crashed_locked();
    if (slot_) {
      VIRETH_DEBUG(kLogTarget, "ollama sidecar manager: already running, skipping start");
      return;
    }
  }
  if (start_in_flight_.exchange(true)) {
    VIRETH_DEBUG(kLogTarget, "ollama sidecar manager: a start is in flight, waiting for it");
    // Bounded by the other start's own bounds (readiness, speed test, warm-up, stops).
    const auto limit = std::chrono::steady_clock::now() + timings_.ready_timeout * kAttempts +
                       timings_.speed_test_wait + timings_.warmup_timeout + timings_.stop.grace * 2 +
                       std::chrono::seconds(30);
    while (start_in_flight_ && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(kInFlightPoll);
    return;
  }
  {
    std::lock_guard lock(slot_mutex_);
    if (slot_) {
      start_in_flight_ = false;
      return;
    }
  }
  auto spawned = spawn_sidecar(model);
  if (!spawned) {
    start_failed_ = true;
    VIRETH_ERROR(kLogTarget,
                 "ollama sidecar manager: failed to start sidecar: {}. AI post-processing is unavailable until this "
                 "is resolved.",
                 spawned.error().message());
    start_in_flight_ = false;
    return;
  }
  if (spawned->warmup_ms_per_token) {
    bool too_slow = false;
    auto changed = app_.store().update_settings([&](settings::AppSettings& s) {
      s.ai_editor_speed = settings::EditorSpeed{*spawned->warmup_ms_per_token, app_.facts().editor_speed_key(model)};
      too_slow = settings::editor_measured_slow(s, model, app_.facts());
      return true;
    });
    if (!changed) VIRETH_WARN(kLogTarget, "ollama sidecar manager: could not store the measured speed: {}", changed.error());
    if (too_slow) {
      VIRETH_INFO(kLogTarget, "ollama sidecar manager: this machine is too slow for AI editing; stopping the editor");
      shut_down_sidecar(std::move(*spawned));
      start_failed_ = false;
      start_in_flight_ = false;
      return;
    }
  }
  const std::uint16_t port = spawned->port;
  {
    std::lock_guard lock(slot_mutex_);
    slot_.reset();
    slot_.emplace(std::move(*spawned));
  }
  start_failed_ = false;
  VIRETH_DEBUG(kLogTarget, "ollama sidecar manager: started successfully on port {}", port);
  if (on_ai_editor_ready_) on_ai_editor_ready_();
  start_in_flight_ = false;
}

std::expected<RunningSidecar, SidecarError> SidecarManager::spawn_sidecar(std::string_view model) {
  using Kind = SidecarError::Kind;
  const auto support = machine_facts::ai_editing_os_check(app_.facts());
  if (!support.supported) {
    VIRETH_ERROR(kLogTarget, "ollama sidecar: not starting; {}", support.reason.value_or(""));
    return std::unexpected(SidecarError{Kind::NotSupported, support.reason.value_or("")});
  }
  auto executable = server_executable_path(paths_);
  if (!executable) return std::unexpected(SidecarError{Kind::OwnExecutable, executable.error()});
  clean_up_orphans(paths_);
  remove_pid_file();
  std::error_code ec;
  if (!std::filesystem::exists(*executable, ec)) {
    VIRETH_ERROR(kLogTarget, "ollama sidecar: bundled binary not found at {}; AI editing is unavailable",
                 executable->string());
    return std::unexpected(SidecarError{Kind::BinaryMissing, executable->string()});
  }
  const auto data_dir = settings::app_data_dir(paths_);
  if (!data_dir) return std::unexpected(SidecarError{Kind::ModelsDir, "the application data folder is unknown"});
  const auto models = sidecar_models_dir(*data_dir), home = sidecar_home_dir(*data_dir);
  if (auto made = files::make_private_folder(models); !made) return std::unexpected(SidecarError{Kind::ModelsDir, made.error()});
  if (auto made = files::make_private_folder(home); !made) return std::unexpected(SidecarError{Kind::HomeDir, made.error()});
  const auto log_dir = settings::app_log_dir(paths_);
  if (!log_dir)
    VIRETH_WARN(kLogTarget, "ollama sidecar: could not resolve the log directory: {}; output is discarded",
                "the application data folder is unknown");

  for (std::uint32_t attempt = 1; attempt <= kAttempts; ++attempt) {
    auto port = allocate_port();
    if (!port) return std::unexpected(SidecarError{Kind::Port, port.error()});
    VIRETH_DEBUG(kLogTarget, "ollama sidecar: attempt {}, allocated port {}", attempt, *port);
    int output_fd = -1;
    if (log_dir) {
      const auto log_file = *log_dir / std::string(kLogFileName);
      auto pipe = open_sidecar_log(log_file, *port, *executable);
      if (pipe) output_fd = pipe->write_fd;
      else
        VIRETH_WARN(kLogTarget, "ollama sidecar: could not open its log at {}: {}; output is discarded",
                    log_file.string(), pipe.error());
    }
    auto child = ChildProcess::spawn(*executable, {"serve"}, server_environment(own_environment(), home, models, *port),
                                     executable->parent_path(), output_fd);
    if (output_fd >= 0) close(output_fd);  // the child holds its own copies; the log ends with them
    if (!child) {
      if (child.error().not_found) return std::unexpected(SidecarError{Kind::BinaryMissing, executable->string()});
      return std::unexpected(SidecarError{Kind::Spawn, child.error().text});
    }
    if (auto written = files::write_private_file(*data_dir / std::string(kPidFileName), std::to_string(child->pid()));
        !written)
      VIRETH_WARN(kLogTarget, "ollama sidecar: failed to write pid file: {}", written.error());

    // Ready only when our own child holds the listening socket and answers the model list.
    const auto deadline = std::chrono::steady_clock::now() + timings_.ready_timeout;
    bool ready = false, exited = false;
    while (!ready && !exited) {
      if (std::chrono::steady_clock::now() >= deadline) break;
      if (auto ended = child->try_wait(); ended && *ended) {
        exited = true;
        break;
      }
      if (listener_owned_by(child->pid(), *port) && answers_model_list(*port, timings_.probe_timeout)) {
        ready = true;
        break;
      }
      std::this_thread::sleep_for(timings_.probe_pause);
    }
    if (exited) {
      VIRETH_WARN(kLogTarget, "ollama sidecar: exited before becoming ready on port {} ({}); attempt {} of {}", *port,
                  child->status_text(), attempt, kAttempts);
      remove_pid_file();
      continue;
    }
    if (!ready) {
      stop_child(*child, timings_.stop);
      remove_pid_file();
      return std::unexpected(SidecarError{
          Kind::NotReady, "",
          static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(timings_.ready_timeout).count())});
    }
    VIRETH_DEBUG(kLogTarget, "ollama sidecar: ready on port {}", *port);
    const auto ready_at = std::chrono::steady_clock::now();
    while (selftest::speed_prewarm_running && std::chrono::steady_clock::now() - ready_at < timings_.speed_test_wait)
      std::this_thread::sleep_for(kSpeedTestPoll);
    const auto speed = warm_up(*port, model);
    return RunningSidecar{speed, std::move(*child), *port};
  }
  return std::unexpected(SidecarError{Kind::ExitedEveryAttempt, "", kAttempts});
}

std::optional<double> SidecarManager::warm_up(std::uint16_t port, std::string_view model) {
  nlohmann::ordered_json body;
  body["model"] = model;
  body["prompt"] = "Hello";
  body["stream"] = false;
  body["think"] = false;
  body["options"]["num_predict"] = 16;
  body["options"]["temperature"] = 0;
  auto reply = exchange(port, "/api/generate", "POST", wire::json_text(body), timings_.warmup_timeout);
  if (!reply) {
    VIRETH_WARN(kLogTarget, "ollama sidecar: warm-up request failed: {} \u2014 the AI editing layer will retry on first use.",
                reply.error());
    return std::nullopt;
  }
  if (reply->first < 200 || reply->first > 299) {
    VIRETH_WARN(kLogTarget,
                "ollama sidecar: warm-up request for model '{}' returned status {} \u2014 the model may not be "
                "installed yet. The AI editing layer will retry on first use.",
                model, reply->first);
    return std::nullopt;
  }
  const auto json = nlohmann::json::parse(reply->second, nullptr, false);
  if (json.is_object() && json.contains("eval_count") && json["eval_count"].is_number() &&
      json.contains("eval_duration") && json["eval_duration"].is_number()) {
    const double count = json["eval_count"].get<double>(), duration = json["eval_duration"].get<double>();
    if (count >= 4 && duration > 0) {
      const double ms_per_token = duration / 1'000'000.0 / count;
      VIRETH_INFO(kLogTarget, "ollama sidecar: warm-up succeeded for model '{}': {:.1f} ms per token", model, ms_per_token);
      return ms_per_token;
    }
  }
  VIRETH_DEBUG(kLogTarget, "ollama sidecar: warm-up succeeded for model '{}'", model);
  return std::nullopt;
}

void SidecarManager::stop_sidecar() {
  std::optional<RunningSidecar> taken;
  {
    std::lock_guard lock(slot_mutex_);
    taken.swap(slot_);
  }
  if (!taken) {
    VIRETH_DEBUG(kLogTarget, "ollama sidecar manager: shutdown called, but no sidecar was running");
    return;
  }
  shut_down_sidecar(std::move(*taken));
}

void SidecarManager::shut_down_sidecar(RunningSidecar sidecar) {
  stop_child(sidecar.child, timings_.stop);
  remove_pid_file();
}

}  // namespace vireth::ollama

// The AI editor model's download into its store: blob by blob with resume from partial files,
// reconnection with growing back-off, pause, adoption from the user's own store, verification
// by SHA-256 before installation, and one progress event, "editor-model-download-progress".
//
// One EditorDownloadManager per application, shared by reference counting; every member may be
// called from any thread. Its mutex guards the last progress, the error and the running and
// paused marks; no hashing or network work runs under it. One run at a time.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/events/events.h"
#include "models/model_download_manager/editor_store.h"
#include "models/model_download_manager/progress.h"
#include "core/runtime/clock.h"
#include "core/runtime/runtime.h"
#include "core/settings/store.h"

namespace vireth::model_download {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::managers::model_download";
// What a run says when the build carries no digests of the pinned model: nothing can be fetched
// or checked, so nothing is asked of the download host.
inline constexpr std::string_view kNoDownloadSource = "No download source for model";

// Status returned by the commands. `error` is set only after a failed run.
struct ModelDownloadStatus {
  ModelDownloadProgress progress;
  std::optional<std::string> error;
  bool operator==(const ModelDownloadStatus&) const = default;
};
nlohmann::ordered_json to_json(const ModelDownloadStatus& status);

struct EditorDownloadConfig {
  std::array<std::chrono::seconds, 5> backoff{std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(20),
                                              std::chrono::seconds(40), std::chrono::seconds(60)};
  std::chrono::milliseconds stall_timeout{15'000};
  std::chrono::milliseconds emit_interval{250};
  std::chrono::seconds backoff_for(std::uint32_t attempt) const { return backoff[attempt < 4 ? attempt : 4]; }
};

// What the manager needs of the application; every pointer must outlive the manager. Filled by
// `add_model_services` in src/shell/program/command_surface.cpp.
struct EditorDownloadContext {
  std::expected<std::filesystem::path, std::string> data_dir;
  std::optional<std::filesystem::path> home;
  settings::SettingsStore* store = nullptr;
  events::EventBus* events = nullptr;
  runtime::Runtime* runtime = nullptr;
  runtime::Clock* clock = &runtime::steady_clock();
  std::function<void()> warm_ai_editor_for_mode = [] {};
  std::function<void()> first_run_ai_editor_ready = [] {};
};

class EditorDownloadManager : public std::enable_shared_from_this<EditorDownloadManager> {
 public:
  static std::shared_ptr<EditorDownloadManager> create(EditorDownloadContext context);
  EditorDownloadManager(const EditorDownloadManager&) = delete;
  EditorDownloadManager& operator=(const EditorDownloadManager&) = delete;

  // Starts a run unless one is running; fails only when the store paths cannot be resolved.
  std::expected<ModelDownloadStatus, std::string> spawn_download_task();
  std::expected<ModelDownloadStatus, std::string> editor_download_status();
  // Whether the editor model is installed in the store (the quick rule; no hashing).
  bool editor_model_installed() const;
  // The data folder and home folder the editor's store lies in.
  const EditorDownloadContext& context() const { return context_; }
  // Asks a running run to stop and clears `editor_download_resume`.
  std::expected<ModelDownloadStatus, std::string> pause();
  // Waits until no run is running; true when none is.
  bool wait_until_idle(std::chrono::milliseconds timeout);

 private:
  explicit EditorDownloadManager(EditorDownloadContext context) : context_(std::move(context)) {}
  ModelDownloadStatus snapshot_locked(const EditorStorePaths& paths) const;
  bool own_model_installed() const;
  void run(EditorStorePaths paths);
  void publish(const ModelDownloadProgress& progress);

  EditorDownloadContext context_;
  std::shared_ptr<std::atomic<bool>> pause_flag_ = std::make_shared<std::atomic<bool>>(false);
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::optional<ModelDownloadProgress> last_progress_;
  std::optional<std::string> error_;
  bool running_ = false;
  bool paused_ = false;
  runtime::Task<void> task_;
};

}  // namespace vireth::model_download

// The AI editor download manager: starting a run, its status, pause, and the run's frame.
#include "models/model_download_manager/editor_download.h"

#include "core/logging/log.h"
#include "models/model_download_manager/editor_download_run.h"

namespace vireth::model_download {

nlohmann::ordered_json to_json(const ModelDownloadStatus& status) {
  nlohmann::ordered_json j;
  j["progress"] = to_json(status.progress);
  j["error"] = status.error ? nlohmann::ordered_json(*status.error) : nlohmann::ordered_json(nullptr);
  return j;
}

std::shared_ptr<EditorDownloadManager> EditorDownloadManager::create(EditorDownloadContext context) {
  return std::shared_ptr<EditorDownloadManager>(new EditorDownloadManager(std::move(context)));
}

// The editor's model the settings name in place of the pinned one, installed into the store by
// the user (a hub chat model): there is nothing to download, and the editor has its model.
bool EditorDownloadManager::own_model_installed() const {
  if (!context_.store) return false;
  const auto settings = context_.store->get_settings();
  if (!settings) return false;
  const auto pinned = pinned_editor_model();
  const std::string model = ollama_model_from_settings(*settings);
  return model != pinned.name + ":" + pinned.tag && context_.store->editor_model_in_store(model);
}

ModelDownloadStatus EditorDownloadManager::snapshot_locked(const EditorStorePaths& paths) const {
  const auto model = pinned_editor_model();
  const std::uint64_t total = model.total();
  if (running_) {
    if (last_progress_) return {*last_progress_, std::nullopt};
    return {ModelDownloadProgress{editor_bytes_on_disk(model, paths).bytes, total, 0, std::nullopt, DownloadState::Downloading},
            std::nullopt};
  }
  const auto on_disk = editor_bytes_on_disk(model, paths);
  if (on_disk.installed) return {ModelDownloadProgress{total, total, 0, std::nullopt, DownloadState::Installed}, std::nullopt};
  if (own_model_installed()) return {ModelDownloadProgress{0, 0, 0, std::nullopt, DownloadState::Installed}, std::nullopt};
  ModelDownloadProgress p;
  p.bytes_done = std::max(on_disk.bytes, last_progress_ ? last_progress_->bytes_done : 0);
  p.bytes_total = total;
  if (error_) {
    p.state = DownloadState::Failed;
    return {p, error_};
  }
  // A model with nowhere to download it from says so before anyone tries: the pages offer no
  // download that cannot work.
  if (!has_download_source(model)) {
    p.state = DownloadState::Failed;
    return {p, std::string(kNoDownloadSource)};
  }
  p.state = paused_ ? DownloadState::Paused : on_disk.bytes > 0 ? DownloadState::Resumable : DownloadState::Idle;
  return {p, std::nullopt};
}

std::expected<ModelDownloadStatus, std::string> EditorDownloadManager::editor_download_status() {
  auto paths = editor_store_paths(context_.data_dir, context_.home);
  if (!paths) return std::unexpected(paths.error());
  std::lock_guard lock(mutex_);
  return snapshot_locked(*paths);
}

bool EditorDownloadManager::editor_model_installed() const {
  return model_download::editor_model_installed(editor_store_paths(context_.data_dir, context_.home));
}

std::expected<ModelDownloadStatus, std::string> EditorDownloadManager::spawn_download_task() {
  auto paths = editor_store_paths(context_.data_dir, context_.home);
  if (!paths) return std::unexpected(paths.error());
  {
    std::lock_guard lock(mutex_);
    if (running_) return snapshot_locked(*paths);
    running_ = true;
    error_.reset();
    paused_ = false;
  }
  pause_flag_->store(false);
  if (task_.valid()) (void)task_.get();  // the previous run has recorded its outcome already
  task_ = context_.runtime->spawn([self = shared_from_this(), paths = *paths] { self->run(paths); });
  std::lock_guard lock(mutex_);
  return snapshot_locked(*paths);
}

std::expected<ModelDownloadStatus, std::string> EditorDownloadManager::pause() {
  auto paths = editor_store_paths(context_.data_dir, context_.home);
  if (!paths) return std::unexpected(paths.error());
  {
    std::lock_guard lock(mutex_);
    if (running_) pause_flag_->store(true);
  }
  if (context_.store) {
    (void)context_.store->update_settings([](settings::AppSettings& s) {
      if (!s.editor_download_resume) return false;
      s.editor_download_resume = false;
      return true;
    });
  }
  std::lock_guard lock(mutex_);
  return snapshot_locked(*paths);
}

bool EditorDownloadManager::wait_until_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [&] { return !running_; });
}

void EditorDownloadManager::publish(const ModelDownloadProgress& progress) {
  {
    std::lock_guard lock(mutex_);
    last_progress_ = progress;
  }
  if (context_.events) (void)context_.events->emit("editor-model-download-progress", to_json(progress));
}

void EditorDownloadManager::run(EditorStorePaths paths) {
  const auto model = pinned_editor_model();
  const EditorDownloadConfig config;
  DownloadProgressTracker tracker(*context_.clock, model.total(), config.emit_interval,
                                  [this](const ModelDownloadProgress& p) { publish(p); });
  const auto outcome = download_editor_model(model, paths, config, tracker, *pause_flag_, *context_.runtime, *context_.clock);
  ModelDownloadStatus final_status;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    switch (outcome.kind) {
      case DownloadOutcome::Kind::Failed:
        error_ = outcome.error.display();
        VIRETH_WARN(kLogTarget, "AI editor model download failed: {}", *error_);
        break;
      case DownloadOutcome::Kind::Paused:
        VIRETH_INFO(kLogTarget, "AI editor model download paused after receiving {} bytes", outcome.received);
        paused_ = true;
        break;
      case DownloadOutcome::Kind::Installed:
        VIRETH_INFO(kLogTarget,
                    "AI editor model download finished: installed (already_installed={}, received {} bytes, adopted {} bytes)",
                    outcome.already_installed ? "true" : "false", outcome.received, outcome.adopted);
        break;
    }
    final_status = snapshot_locked(paths);
  }
  publish(final_status.progress);
  // A download that has no source never resumes: nothing is left pending for a later start.
  if (outcome.kind == DownloadOutcome::Kind::Failed && outcome.error.message == kNoDownloadSource && context_.store) {
    (void)context_.store->update_settings([](settings::AppSettings& s) {
      if (!s.editor_download_resume) return false;
      s.editor_download_resume = false;
      return true;
    });
  }
  if (outcome.kind == DownloadOutcome::Kind::Installed) {
    context_.warm_ai_editor_for_mode();
    if (context_.store) {
      (void)context_.store->update_settings([](settings::AppSettings& s) {
        if (!s.editor_download_resume) return false;
        s.editor_download_resume = false;
        return true;
      });
      (void)context_.store->update_settings([](settings::AppSettings& s) {
        s.editor_ready_marked = false;
        return true;
      });
    }
    context_.first_run_ai_editor_ready();
  }
  idle_.notify_all();
}

}  // namespace vireth::model_download

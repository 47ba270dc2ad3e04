// The work behind the model commands: rescan of the models folder, cancelling a download,
// deleting a model, and the release of a download's bookkeeping.
#include "core/json_wire/wire.h"
#include "core/logging/log.h"
#include "models/model_manager/download_guard.h"
#include "models/model_manager/model_manager.h"

namespace vireth::model {
namespace fs = std::filesystem;

void ModelManager::rescan_models() {
  if (rescan_in_progress_.exchange(true)) {
    VIRETH_DEBUG(kLogTarget, "Model rescan already in progress; skipping");
    return;
  }
  Registry copy;
  {
    std::lock_guard lock(registry_mutex_);
    copy = available_models_;
  }
  if (auto found = discover_custom_models(models_dir_, copy); !found) {
    VIRETH_WARN(kLogTarget, "Rescan: failed to discover custom models: {}", found.error());
  }
  std::size_t inserted = 0;
  {
    std::lock_guard lock(registry_mutex_);
    for (auto& [id, m] : copy) {
      if (available_models_.emplace(id, std::move(m)).second) ++inserted;
    }
  }
  adopt_from_hf_cache();
  update_download_status();
  auto_select_model();
  if (inserted > 0) VIRETH_INFO(kLogTarget, "Model rescan discovered {} new model(s)", inserted);
  emit("models-updated", nullptr);
  rescan_in_progress_ = false;
}

void ModelManager::cancel_download(std::string_view id) {
  VIRETH_DEBUG(kLogTarget, "ModelManager: cancel_download called for: {}", id);
  {
    std::lock_guard lock(cancel_mutex_);
    if (const auto it = download_cancel_flags_.find(id); it == download_cancel_flags_.end()) {
      VIRETH_WARN(kLogTarget, "No active download found for: {}", id);
    } else {
      it->second->store(true, std::memory_order_release);
      VIRETH_INFO(kLogTarget, "Cancellation token triggered for: {}", id);
    }
  }
  {
    std::lock_guard lock(registry_mutex_);
    if (const auto it = available_models_.find(std::string(id)); it != available_models_.end()) {
      it->second.is_downloading = false;
    }
  }
  update_download_status();
  emit("model-download-cancelled", std::string(id));
  VIRETH_INFO(kLogTarget, "Download cancellation initiated for: {}", id);
}

std::expected<void, std::string> ModelManager::delete_model(std::string_view id) {
  if (context_.store) {
    if (auto settings = context_.store->get_settings(); settings && settings->selected_model == id) {
      context_.unload_model();
      (void)context_.store->update_settings([](settings::AppSettings& s) {
        s.selected_model.clear();
        return true;
      });
    }
  }
  VIRETH_DEBUG(kLogTarget, "ModelManager: delete_model called for: {}", id);
  std::optional<ModelInfo> info;
  {
    std::lock_guard lock(registry_mutex_);
    if (const auto it = available_models_.find(std::string(id)); it != available_models_.end()) info = it->second;
  }
  if (!info) return std::unexpected("Model not found: " + std::string(id));
  VIRETH_DEBUG(kLogTarget, "ModelManager: Found model info: {}", debug_form(*info));
  bool in_place;
  {
    std::lock_guard lock(hf_mutex_);
    in_place = hf_in_place_.erase(info->id) > 0;
  }
  if (in_place) {
    VIRETH_INFO(kLogTarget, "Stopped using {} from the Hugging Face cache (the file is left there)", id);
    update_download_status();
    emit("model-deleted", std::string(id));
    return {};
  }
  if (!is_plain_file_name(info->filename)) return std::unexpected("Refusing to delete model file " + wire::debug_quoted(info->filename));
  const fs::path path = models_dir_ / info->filename;
  VIRETH_DEBUG(kLogTarget, "ModelManager: Model path: {}", wire::debug_quoted(path.string()));
  bool deleted = false;
  std::error_code ec;
  if (info->is_directory) {
    if (fs::is_directory(path, ec)) {
      VIRETH_INFO(kLogTarget, "Deleting model directory at: {}", path.string());
      fs::remove_all(path, ec);
      if (ec) return std::unexpected(ec.message());
      VIRETH_INFO(kLogTarget, "Model directory deleted successfully");
      deleted = true;
    }
  } else if (fs::exists(fs::symlink_status(path, ec))) {
    VIRETH_INFO(kLogTarget, "Deleting model file at: {}", path.string());
    fs::remove(path, ec);
    if (ec) return std::unexpected(ec.message());
    VIRETH_INFO(kLogTarget, "Model file deleted successfully");
    deleted = true;
  }
  for (const char* suffix : {".part", ".partial"}) {
    const fs::path partial = path.string() + suffix;
    if (fs::exists(fs::symlink_status(partial, ec))) {
      VIRETH_INFO(kLogTarget, "Deleting partial file at: {}", partial.string());
      fs::remove(partial, ec);
      if (ec) return std::unexpected(ec.message());
      deleted = true;
    }
  }
  if (!deleted) return std::unexpected(std::string("No model files found to delete"));
  if (info->is_custom) {
    std::lock_guard lock(registry_mutex_);
    available_models_.erase(info->id);
    VIRETH_DEBUG(kLogTarget, "ModelManager: removed custom model from available models");
  } else {
    update_download_status();
    VIRETH_DEBUG(kLogTarget, "ModelManager: download status updated");
  }
  emit("model-deleted", std::string(id));
  return {};
}

DownloadGuard::~DownloadGuard() {
  if (completed_) return;
  {
    std::lock_guard lock(manager_.registry_mutex_);
    if (const auto it = manager_.available_models_.find(id_); it != manager_.available_models_.end()) {
      it->second.is_downloading = false;
    }
  }
  std::lock_guard lock(manager_.cancel_mutex_);
  if (const auto it = manager_.download_cancel_flags_.find(id_); it != manager_.download_cancel_flags_.end() && it->second == flag_) {
    manager_.download_cancel_flags_.erase(it);
  }
}

}  // namespace vireth::model

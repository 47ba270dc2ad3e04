// The model manager: the one registry of speech models on this computer (catalogue models,
// custom files in the models folder, copies adopted from the Hugging Face cache), their state
// on disk, the path to load, the listing order, auto-selection, rescans, deletion, and the
// downloads of catalogue models.
//
// Shared by reference counting; every member may be called from any thread. Locks: the
// registry, `hf_in_place`, `download_cancel_flags`, `extracting_models`. When two are held, the
// registry comes first, then `hf_in_place` or `extracting_models`; `download_cancel_flags` is
// never held with another.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/catalog/catalog.h"
#include "core/events/events.h"
#include "models/model_manager/model_info.h"
#include "core/runtime/clock.h"
#include "core/runtime/runtime.h"
#include "core/settings/store.h"

namespace vireth::model {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::managers::model";

// What the manager needs of the application; every pointer must outlive the manager. Filled by
// `create_speech_managers` in src/shell/program/run.cpp.
struct ModelManagerContext {
  std::expected<std::filesystem::path, std::string> data_dir;  // or the shell's error
  std::optional<std::filesystem::path> resources_dir;          // the application's resources
  std::optional<std::filesystem::path> home;
  std::optional<std::string> hf_home;         // HF_HOME
  std::optional<std::string> hf_hub_cache;    // HF_HUB_CACHE
  std::optional<std::string> xdg_cache_home;  // XDG_CACHE_HOME
  settings::SettingsStore* store = nullptr;
  events::EventBus* events = nullptr;
  runtime::Runtime* runtime = nullptr;
  runtime::Clock* clock = &runtime::steady_clock();
  std::span<const catalog::CatalogEntry> catalog = catalog::catalog_entries();
  std::function<void()> unload_model = [] {};           // the transcription manager's unload
  std::function<void()> after_model_download = [] {};   // the first run's follow-up
};

// The Hugging Face hub's cache folder as its own client finds it: HF_HUB_CACHE, else HF_HOME/hub,
// else $XDG_CACHE_HOME/huggingface/hub, else ~/.cache/huggingface/hub (empty variables are unset).
std::optional<std::filesystem::path> hub_cache_dir(const ModelManagerContext& context);

using Registry = std::unordered_map<std::string, ModelInfo>;
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct DownloadProgressSummary {
  bool downloading = false;
  std::uint64_t percent = 0;  // 0..99
  bool operator==(const DownloadProgressSummary&) const = default;
};

class ModelManager : public std::enable_shared_from_this<ModelManager> {
 public:
  // The whole start-up sequence, auto-selection included.
  static std::expected<std::shared_ptr<ModelManager>, std::string> create(ModelManagerContext context);
  ModelManager(const ModelManager&) = delete;
  ModelManager& operator=(const ModelManager&) = delete;

  std::optional<ModelInfo> find_model(std::string_view id) const;
  std::vector<ModelInfo> list_models() const;
  std::expected<std::filesystem::path, std::string> get_model_path(std::string_view id) const;
  DownloadProgressSummary download_progress() const;
  void update_model_capabilities(std::string_view id, bool streaming, bool translation, bool language_detection,
                                 const std::vector<std::string>& languages);
  void update_download_status();
  void adopt_from_hf_cache();
  void auto_select_model();
  // Extends `models` with the custom files of `dir`; takes no lock.
  std::expected<void, std::string> discover_custom_models(const std::filesystem::path& dir, Registry& models) const;

  // The model commands.
  void rescan_models();
  void cancel_download(std::string_view id);
  std::expected<void, std::string> delete_model(std::string_view id);
  // Downloads a catalogue model's file; a cancelled download succeeds.
  std::expected<void, std::string> download_model_files(std::string_view id);

  const std::filesystem::path& models_dir() const { return models_dir_; }
  const std::optional<std::filesystem::path>& hf_hub_dir() const { return hf_hub_dir_; }
  // Whether a download of `id` is registered (running or winding down after a cancel).
  bool download_registered(std::string_view id) const;

 private:
  friend class DownloadGuard;
  ModelManager(ModelManagerContext context, std::filesystem::path models_dir, Registry registry);

  void emit(std::string_view name, events::Payload payload) const;
  void migrate_bundled_model();
  std::expected<void, std::string> migrate_gigaam();
  std::set<std::string> running_downloads() const;
  std::optional<std::uint32_t> rank_of(std::string_view id) const;
  const catalog::CatalogEntry* catalog_entry(std::string_view id) const;

  ModelManagerContext context_;
  const std::filesystem::path models_dir_;
  std::optional<std::filesystem::path> hf_hub_dir_;
  std::map<std::string, std::uint32_t, std::less<>> ranks_;

  mutable std::mutex registry_mutex_;
  Registry available_models_;
  mutable std::mutex hf_mutex_;
  std::map<std::string, std::filesystem::path, std::less<>> hf_in_place_;
  mutable std::mutex cancel_mutex_;
  std::map<std::string, CancelFlag, std::less<>> download_cancel_flags_;
  mutable std::mutex extracting_mutex_;
  std::set<std::string, std::less<>> extracting_models_;
  std::atomic<bool> rescan_in_progress_{false};
};

// A file's SHA-256 as 64 lowercase hexadecimal digits, read in 64 KiB blocks.
std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);

// A model file name that stays inside the models folder: not empty, not absolute, no "/" or "..".
bool is_plain_file_name(std::string_view name);

}  // namespace vireth::model

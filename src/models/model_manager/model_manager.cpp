// The model manager's creation, registry look-ups, listing, path resolution, status refresh,
// start-up migrations and file digests.
#include "models/model_manager/model_manager.h"

#include <algorithm>
#include <limits>

#include "core/logging/log.h"
#include "core/private_files/private_files.h"
#include "models/model_manager/download_guard.h"
#include "models/model_download_manager/editor_store.h"
#include "models/model_download_manager/sha256.h"

namespace vireth::model {
namespace fs = std::filesystem;
namespace {

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

fs::path with_suffix(const fs::path& p, std::string_view suffix) { return fs::path(p.string() + std::string(suffix)); }

}  // namespace

std::optional<fs::path> hub_cache_dir(const ModelManagerContext& c) {
  const auto set = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  if (set(c.hf_hub_cache)) return fs::path(*c.hf_hub_cache);
  if (set(c.hf_home)) return fs::path(*c.hf_home) / "hub";
  if (set(c.xdg_cache_home)) return fs::path(*c.xdg_cache_home) / "huggingface" / "hub";
  if (c.home) return *c.home / ".cache" / "huggingface" / "hub";
  return std::nullopt;
}

std::uint64_t length_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name.front() != '/' && name.find('/') == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

std::expected<std::string, std::string> sha256_file(const fs::path& path) {
  return model_download::sha256_of_file(path, 64 * 1024);
}

ModelManager::ModelManager(ModelManagerContext context, fs::path models_dir, Registry registry)
    : context_(std::move(context)), models_dir_(std::move(models_dir)), available_models_(std::move(registry)) {
  hf_hub_dir_ = hub_cache_dir(context_);
  for (const auto& e : context_.catalog) {
    if (e.recommended_rank) ranks_.emplace(e.id, *e.recommended_rank);
  }
}

std::expected<std::shared_ptr<ModelManager>, std::string> ModelManager::create(ModelManagerContext context) {
  if (!context.data_dir) return std::unexpected("Failed to get app data dir: " + context.data_dir.error());
  const fs::path models_dir = *context.data_dir / "models";
  std::error_code ec;
  if (!present(models_dir)) {
    if (auto made = files::make_private_folder(models_dir); !made) return std::unexpected(made.error());
  }
  Registry registry;
  std::size_t seeded = 0;
  for (const auto& entry : context.catalog) {
    if (registry.emplace(entry.id, catalog_record(entry)).second) ++seeded;
  }
  VIRETH_INFO(kLogTarget, "Seeded {} catalog model(s) into the registry", seeded);
  std::shared_ptr<ModelManager> manager(new ModelManager(std::move(context), models_dir, {}));
  if (auto found = manager->discover_custom_models(models_dir, registry); !found) {
    VIRETH_WARN(kLogTarget, "Failed to discover custom models: {}", found.error());
  }
  manager->available_models_ = std::move(registry);
  manager->adopt_from_hf_cache();
  manager->migrate_bundled_model();
  if (auto migrated = manager->migrate_gigaam(); !migrated) {
    VIRETH_WARN(kLogTarget, "GigaAM migration failed and was skipped: {}", migrated.error());
  }
  manager->update_download_status();
  manager->auto_select_model();
  return manager;
}

void ModelManager::migrate_bundled_model() {
  constexpr std::string_view kBundled = "ggml-small.bin";
  if (!context_.resources_dir) return;
  const fs::path source = *context_.resources_dir / "models" / kBundled;
  const fs::path target = models_dir_ / kBundled;
  if (!is_file(source) || present(target)) return;
  VIRETH_INFO(kLogTarget, "Migrating bundled model {} to user directory", kBundled);
  if (auto copied = model_download::copy_into_place(source, target); !copied) {
    VIRETH_WARN(kLogTarget, "Bundled model migration failed and was skipped: {}", copied.error());
    return;
  }
  VIRETH_INFO(kLogTarget, "Successfully migrated {}", kBundled);
}

std::expected<void, std::string> ModelManager::migrate_gigaam() {
  const fs::path old_file = models_dir_ / "giga-am-v3.int8.onnx";
  const fs::path new_dir = models_dir_ / "giga-am-v3-int8";
  if (!present(old_file) || present(new_dir)) return {};
  VIRETH_INFO(kLogTarget, "Migrating GigaAM from single-file to directory format");
  if (!context_.resources_dir) return std::unexpected(std::string("Failed to resolve GigaAM vocab path: no resource folder"));
  const fs::path vocab = *context_.resources_dir / "models" / "gigaam_vocab.txt";
  auto yes_no = [](const fs::path& p) { return present(p) ? "true" : "false"; };
  VIRETH_INFO(kLogTarget, "Resolved vocab path: {} (exists: {})", vocab.string(), yes_no(vocab));
  VIRETH_INFO(kLogTarget, "Old file: {} (exists: {})", old_file.string(), yes_no(old_file));
  VIRETH_INFO(kLogTarget, "New dir: {} (exists: {})", new_dir.string(), yes_no(new_dir));
  // The folder is filled under a temporary name and renamed last, so a failed step leaves the
  // old file where it was and the next start tries again.
  const fs::path staging = with_suffix(new_dir, ".migrating");
  std::error_code ec;
  fs::remove_all(staging, ec);
  if (auto made = files::make_private_folder(staging); !made) return std::unexpected(made.error());
  if (auto copied = model_download::copy_into_place(vocab, staging / "vocab.txt"); !copied) return copied;
  fs::rename(old_file, staging / "model.int8.onnx", ec);
  if (ec) return std::unexpected(ec.message());
  fs::rename(staging, new_dir, ec);
  if (ec) return std::unexpected(ec.message());
  fs::remove(models_dir_ / "giga-am-v3.int8.onnx.partial", ec);
  VIRETH_INFO(kLogTarget, "GigaAM migration complete");
  return {};
}

void ModelManager::emit(std::string_view name, events::Payload payload) const {
  if (context_.events) (void)context_.events->emit(name, std::move(payload));
}

const catalog::CatalogEntry* ModelManager::catalog_entry(std::string_view id) const {
  return catalog::find_catalog_entry(context_.catalog, id);
}

std::optional<std::uint32_t> ModelManager::rank_of(std::string_view id) const {
  const auto it = ranks_.find(id);
  if (it == ranks_.end()) return std::nullopt;
  return it->second;
}

std::optional<ModelInfo> ModelManager::find_model(std::string_view id) const {
  std::lock_guard lock(registry_mutex_);
  if (const auto it = available_models_.find(std::string(id)); it != available_models_.end()) return it->second;
  for (const auto& e : context_.catalog) {
    if (!e.legacy_repo) continue;
    const std::string& repo = *e.legacy_repo;
    if (id.size() > repo.size() + 1 && id.starts_with(repo) && id[repo.size()] == '/' &&
        id.substr(repo.size() + 1).find('/') == std::string_view::npos) {
      if (const auto it = available_models_.find(e.id); it != available_models_.end()) return it->second;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<ModelInfo> ModelManager::list_models() const {
  std::vector<ModelInfo> models;
  {
    std::lock_guard lock(registry_mutex_);
    for (const auto& [id, m] : available_models_) models.push_back(m);
  }
  constexpr auto kNoRank = std::numeric_limits<std::uint64_t>::max();
  std::stable_sort(models.begin(), models.end(), [&](const ModelInfo& a, const ModelInfo& b) {
    const std::uint64_t ra = rank_of(a.id).value_or(kNoRank), rb = rank_of(b.id).value_or(kNoRank);
    if (ra != rb) return ra < rb;
    if (a.is_recommended != b.is_recommended) return a.is_recommended;
    if (const auto c = std::strong_order(a.accuracy_score, b.accuracy_score); c != 0) return c > 0;
    if (const auto c = std::strong_order(a.speed_score, b.speed_score); c != 0) return c > 0;
    return a.name < b.name;
  });
  return models;
}

std::expected<fs::path, std::string> ModelManager::get_model_path(std::string_view id) const {
  const auto info = find_model(id);
  const std::string shown(id);
  if (!info) return std::unexpected("Model not found: " + shown);
  if (!info->is_downloaded) return std::unexpected("Model not available: " + shown);
  if (info->is_downloading) return std::unexpected("Model is currently downloading: " + shown);
  {
    std::lock_guard lock(hf_mutex_);
    if (const auto it = hf_in_place_.find(info->id); it != hf_in_place_.end()) {
      if (is_file(it->second)) return it->second;
      return std::unexpected("Complete model file not found: " + shown);
    }
  }
  if (!is_plain_file_name(info->filename)) return std::unexpected("Complete model file not found: " + shown);
  const fs::path path = models_dir_ / info->filename;
  const bool part = present(with_suffix(path, ".part"));
  if (info->is_directory) {
    if (is_dir(path) && !part) return path;
    return std::unexpected("Complete model directory not found: " + shown);
  }
  if (present(path) && !part) return path;
  return std::unexpected("Complete model file not found: " + shown);
}

DownloadProgressSummary ModelManager::download_progress() const {
  DownloadProgressSummary out;
  std::lock_guard lock(registry_mutex_);
  for (const auto& [id, m] : available_models_) {
    if (!m.is_downloading || m.is_downloaded || m.size_bytes == 0) continue;
    const std::uint64_t part = length_or_zero(with_suffix(models_dir_ / m.filename, ".part"));
    const std::uint64_t product =
        part > std::numeric_limits<std::uint64_t>::max() / 100 ? std::numeric_limits<std::uint64_t>::max() : part * 100;
    const std::uint64_t percent = std::min<std::uint64_t>(99, product / m.size_bytes);
    out.percent = out.downloading ? std::max(out.percent, percent) : percent;
    out.downloading = true;
  }
  return out;
}

void ModelManager::update_model_capabilities(std::string_view id, bool streaming, bool translation,
                                             bool language_detection, const std::vector<std::string>& languages) {
  const auto normalised = normalize_languages(languages);
  std::lock_guard lock(registry_mutex_);
  const auto it = available_models_.find(std::string(id));
  if (it == available_models_.end()) return;
  auto& m = it->second;
  m.supports_streaming = streaming;
  m.supports_translation = translation;
  m.supports_language_detection = language_detection;
  if (!normalised.empty()) {
    m.supported_languages = normalised;
    m.supports_language_selection = normalised.size() > 1;
  }
}

std::set<std::string> ModelManager::running_downloads() const {
  std::set<std::string> running;
  std::lock_guard lock(cancel_mutex_);
  for (const auto& [id, flag] : download_cancel_flags_) {
    if (!flag->load(std::memory_order_acquire)) running.insert(id);
  }
  return running;
}

bool ModelManager::download_registered(std::string_view id) const {
  std::lock_guard lock(cancel_mutex_);
  return download_cancel_flags_.contains(id);
}

void ModelManager::update_download_status() {
  // A download that is still running (registered and not cancelled) keeps its flag.
  const auto running = running_downloads();
  std::lock_guard lock(registry_mutex_);
  for (auto& [id, m] : available_models_) {
    const bool keeps_downloading = running.contains(id);
    {
      std::lock_guard hf(hf_mutex_);
      if (const auto it = hf_in_place_.find(id); it != hf_in_place_.end()) {
        m.is_downloaded = is_file(it->second);
        m.is_downloading = false;
        m.partial_size = 0;
        continue;
      }
    }
    m.is_downloading = keeps_downloading;
    if (!is_plain_file_name(m.filename)) {  // a name that leaves the models folder is never on disk
      m.is_downloaded = false;
      m.partial_size = 0;
      continue;
    }
    const fs::path path = models_dir_ / m.filename;
    if (m.is_directory) {
      const fs::path extracting = with_suffix(path, ".extracting");
      bool extracting_now;
      {
        std::lock_guard ex(extracting_mutex_);
        extracting_now = extracting_models_.contains(id);
      }
      if (present(extracting) && !extracting_now) {
        VIRETH_WARN(kLogTarget, "Cleaning up interrupted extraction for model: {}", id);
        std::error_code ec;
        fs::remove_all(extracting, ec);
      }
      m.is_downloaded = is_dir(path);
      m.partial_size = length_or_zero(with_suffix(path, ".partial"));
    } else {
      m.is_downloaded = present(path);
      m.partial_size = std::max(length_or_zero(with_suffix(path, ".part")), length_or_zero(with_suffix(path, ".partial")));
    }
  }
}

}  // namespace vireth::model

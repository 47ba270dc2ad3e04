// Adoption of pinned catalogue model files already in the Hugging Face hub cache: a hard link
// in the models folder, or the cached file used in place. The cache is only read.
#include <algorithm>

#include "core/logging/log.h"
#include "models/model_manager/model_manager.h"

namespace vireth::model {
namespace fs = std::filesystem;

void ModelManager::adopt_from_hf_cache() {
  std::error_code ec;
  if (!hf_hub_dir_ || !fs::is_directory(*hf_hub_dir_, ec)) return;
  const fs::path hub = fs::weakly_canonical(*hf_hub_dir_, ec);
  if (ec) return;
  for (const auto& entry : context_.catalog) {
    if (!entry.legacy_repo || entry.files.empty() || !entry.files.front().sha256) continue;
    const auto& file = entry.files.front();
    if (!is_plain_file_name(file.filename)) continue;
    const fs::path target = models_dir_ / file.filename;
    if (fs::exists(target, ec)) continue;
    {
      std::lock_guard lock(hf_mutex_);
      if (hf_in_place_.contains(entry.id)) continue;
    }
    std::string repo_folder = "models--" + *entry.legacy_repo;
    for (std::size_t p = repo_folder.find('/'); p != std::string::npos; p = repo_folder.find('/', p + 2)) {
      repo_folder.replace(p, 1, "--");
    }
    const fs::path snapshots = *hf_hub_dir_ / repo_folder / "snapshots";
    fs::directory_iterator it(snapshots, ec);
    if (ec) continue;
    std::optional<fs::path> pinned;
    for (; it != fs::directory_iterator() && !pinned; it.increment(ec)) {
      if (ec) break;
      const fs::path candidate = it->path() / file.filename;
      std::error_code rc;
      const fs::path resolved = fs::canonical(candidate, rc);
      if (rc) continue;
      // The resolved file must lie inside the cache: a link out of it is refused.
      const auto [hub_end, _] = std::mismatch(hub.begin(), hub.end(), resolved.begin(), resolved.end());
      if (hub_end != hub.end()) {
        VIRETH_WARN(kLogTarget, "Ignoring {}: it links outside the Hugging Face cache", log::escaped(candidate.string()));
        continue;
      }
      const auto size = fs::file_size(resolved, rc);
      if (rc || size != file.size_bytes) continue;
      bool is_pinned = resolved.filename() == *file.sha256;
      if (!is_pinned) {
        const auto digest = sha256_file(resolved);
        is_pinned = digest && *digest == *file.sha256;
      }
      if (!is_pinned) {
        VIRETH_WARN(kLogTarget, "Ignoring {}: not the pinned file for {}", log::escaped(candidate.string()), file.filename);
        continue;
      }
      pinned = resolved;
    }
    if (!pinned) continue;
    std::error_code link_ec;
    fs::create_hard_link(*pinned, target, link_ec);
    if (!link_ec) {
      VIRETH_INFO(kLogTarget, "Adopted {} from the Hugging Face cache (hard link of {})", entry.id, file.filename);
      continue;
    }
    VIRETH_INFO(kLogTarget, "Using {} in place from the Hugging Face cache ({}; no hard link: {})", entry.id,
                file.filename, link_ec.message());
    std::lock_guard lock(hf_mutex_);
    hf_in_place_[entry.id] = *pinned;
  }
}

}  // namespace vireth::model

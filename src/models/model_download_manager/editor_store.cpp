// The AI editor's model store.
#include "models/model_download_manager/editor_store.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "models/model_download_manager/sha256.h"

namespace vireth::model_download {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kHashBlock = 1 << 20;

std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

std::string pinned_manifest_bytes(const std::array<PinnedBlob, 5>& blobs) {
  auto layer = [](const PinnedBlob& b, std::string_view from) {
    std::string s = R"({"mediaType":")" + b.media_type + R"(","digest":"sha256:)" + b.digest + R"(","size":)" +
                    std::to_string(b.size);
    if (!from.empty()) s += R"(,"from":")" + std::string(from) + "\"";
    return s + "}";
  };
  std::string m = R"({"schemaVersion":2,"mediaType":"application/vnd.docker.distribution.manifest.v2+json","config":)";
  m += layer(blobs[0], "");
  m += R"(,"layers":[)";
  m += layer(blobs[1], "gemma-4-E2B-it-mmproj.gguf");
  for (std::size_t i = 2; i < 5; ++i) m += "," + layer(blobs[i], "");
  return m + "]}";
}

fs::path EditorStorePaths::blob(std::string_view hex) const { return root / "blobs" / ("sha256-" + std::string(hex)); }
fs::path EditorStorePaths::partial(std::string_view hex) const { return staging / (std::string(hex) + ".partial"); }
fs::path EditorStorePaths::manifest(const PinnedEditorModel& m) const {
  return root / "manifests" / std::string(kRegistryHost) / "library" / m.name / m.tag;
}
fs::path EditorStorePaths::staged_manifest(const PinnedEditorModel& m) const {
  return staging / (sha256_of_bytes(m.manifest) + ".manifest");
}

std::expected<EditorStorePaths, std::string> editor_store_paths(const std::expected<fs::path, std::string>& data_dir,
                                                                const std::optional<fs::path>& home) {
  if (!data_dir) return std::unexpected("could not resolve app data dir: " + data_dir.error());
  EditorStorePaths p;
  p.root = *data_dir / "ollama" / "models";
  p.staging = *data_dir / "model_staging";
  if (home) p.existing = *home / ".ollama" / "models";
  return p;
}

std::string ollama_model_from_settings(const settings::AppSettings& settings) {
  const auto it = settings.post_process_models.find("ollama");
  if (it != settings.post_process_models.end() && !it->second.empty()) return it->second;
  const auto& m = pinned_editor_model();
  return m.name + ":" + m.tag;
}

BytesOnDisk editor_bytes_on_disk(const PinnedEditorModel& model, const EditorStorePaths& paths) {
  BytesOnDisk out;
  bool all_blobs = true;
  for (const auto& b : model.blobs) {
    std::error_code ec;
    const auto size = fs::file_size(paths.blob(b.digest), ec);
    if (!ec && size == b.size) {
      out.bytes += b.size;
      continue;
    }
    all_blobs = false;
    const auto partial = fs::file_size(paths.partial(b.digest), ec);
    if (!ec) out.bytes += std::min<std::uint64_t>(b.size, partial);
  }
  const auto manifest = read_small_file(paths.manifest(model));
  out.installed = all_blobs && manifest && *manifest == model.manifest;
  return out;
}

bool editor_model_installed(const std::expected<EditorStorePaths, std::string>& paths) {
  if (!paths) return true;
  return editor_bytes_on_disk(pinned_editor_model(), *paths).installed;
}

std::expected<std::string, std::string> hash_file_sha256(const fs::path& path) { return sha256_of_file(path, kHashBlock); }

std::expected<bool, std::string> verify_blob(const fs::path& root, const PinnedBlob& blob) {
  const fs::path file = root / "blobs" / ("sha256-" + blob.digest);
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec || size != blob.size) return false;
  if (!fs::is_regular_file(file, ec)) return false;
  auto digest = hash_file_sha256(file);
  if (!digest) return std::unexpected("could not verify blob: " + digest.error());
  return *digest == blob.digest;
}

std::expected<void, std::string> sync_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text());
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  const std::string error = rc != 0 ? errno_text() : std::string();
  ::close(fd);
  if (rc != 0) return std::unexpected(error);
  return {};
}

std::expected<void, std::string> copy_into_place(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  const fs::path tmp = destination.parent_path() / (destination.filename().string() + ".vireth-tmp");
  fs::copy_file(source, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(ec.message());
  if (auto s = sync_file(tmp); !s) return s;
  fs::rename(tmp, destination, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<void, std::string> move_into_place(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::rename(source, destination, ec);
  if (!ec) return {};
  if (auto copied = copy_into_place(source, destination); !copied) return copied;
  fs::remove(source, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

}  // namespace vireth::model_download

// The AI editor's model store: content-addressed blobs plus one manifest per model, in the
// layout the local model server reads; the one pinned model the editor uses; the quick rule that
// says whether it is installed; verifying a blob; and moving a finished file into place.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "models/model_download_manager/deployment.h"
#include "core/settings/app_settings.h"

namespace vireth::model_download {

// The manifest bytes of a model with these blobs: compact JSON in the server's key order.
std::string pinned_manifest_bytes(const std::array<PinnedBlob, 5>& blobs);

struct EditorStorePaths {
  std::filesystem::path root;                     // data folder / "ollama" / "models"
  std::filesystem::path staging;                  // data folder / "model_staging"
  std::optional<std::filesystem::path> existing;  // home / ".ollama" / "models"
  std::filesystem::path blob(std::string_view hex) const;             // root/blobs/sha256-<hex>
  std::filesystem::path partial(std::string_view hex) const;          // staging/<hex>.partial
  std::filesystem::path manifest(const PinnedEditorModel& m) const;   // root/manifests/<host>/library/<name>/<tag>
  std::filesystem::path staged_manifest(const PinnedEditorModel& m) const;
};

// The registry host folder the local model server assumes for unqualified model names.
inline constexpr std::string_view kRegistryHost = "registry.ollama.ai";

// Fails with "could not resolve app data dir: {cause}" when the data folder is unknown.
std::expected<EditorStorePaths, std::string> editor_store_paths(
    const std::expected<std::filesystem::path, std::string>& data_dir, const std::optional<std::filesystem::path>& home);

// The model the editor asks the local model server for.
std::string ollama_model_from_settings(const settings::AppSettings& settings);

struct BytesOnDisk {
  std::uint64_t bytes = 0;
  bool installed = false;
};
// File-status calls and one read of the manifest; no hashing.
BytesOnDisk editor_bytes_on_disk(const PinnedEditorModel& model, const EditorStorePaths& paths);
// True also when the paths cannot be resolved.
bool editor_model_installed(const std::expected<EditorStorePaths, std::string>& paths);

// Whether root/blobs/sha256-<hex> is complete with the pinned digest; "could not verify blob: …"
// when a file that should be hashed cannot be read.
std::expected<bool, std::string> verify_blob(const std::filesystem::path& root, const PinnedBlob& blob);
// 1 MiB reads.
std::expected<std::string, std::string> hash_file_sha256(const std::filesystem::path& path);
// Copies `source` to "<destination name>.vireth-tmp" beside it, flushes it and renames it onto
// the destination, so the destination is never half written.
std::expected<void, std::string> copy_into_place(const std::filesystem::path& source, const std::filesystem::path& destination);
// Rename, or copy beside the destination as "<name>.vireth-tmp", flush, rename and remove the source.
std::expected<void, std::string> move_into_place(const std::filesystem::path& source, const std::filesystem::path& destination);
// Flushes a file's content to the storage device.
std::expected<void, std::string> sync_file(const std::filesystem::path& path);


}  // namespace vireth::model_download

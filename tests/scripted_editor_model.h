// The AI editor's model for the desktop tests: the pinned model's five blobs replaced by small
// ones of the test's own in the editor store of a data folder, which the seamed program
// (tests/seamed_vireth.cpp) accepts through VIRETH_TEST_EDITOR_BLOBS.
#pragma once

#include <expected>
#include <filesystem>
#include <fstream>
#include <string>

#include "models/model_download_manager/deployment.h"
#include "models/model_download_manager/editor_store.h"

namespace vireth::testing {

struct ScriptedEditorModel {
  std::string model;    // "name:tag"
  std::string pinned;   // VIRETH_TEST_EDITOR_BLOBS: "digest:size" of each blob, joined by ";"
  std::filesystem::path root;  // the editor store
};

inline std::expected<ScriptedEditorModel, std::string> install_scripted_editor_model(const std::filesystem::path& data) {
  namespace fs = std::filesystem;
  auto model = model_download::pinned_editor_model();
  ScriptedEditorModel out;
  out.model = model.name + ":" + model.tag;
  for (std::size_t i = 0; i < model.blobs.size(); ++i) {
    model.blobs[i].digest = std::string(64, static_cast<char>('a' + i));
    model.blobs[i].size = 16 + i;
    out.pinned += (i ? ";" : "") + model.blobs[i].digest + ":" + std::to_string(model.blobs[i].size);
  }
  model.manifest = model_download::pinned_manifest_bytes(model.blobs);
  const auto paths = model_download::editor_store_paths(data, std::nullopt);
  if (!paths) return std::unexpected(paths.error());
  out.root = paths->root;
  for (const auto& blob : model.blobs) {
    fs::create_directories(paths->blob(blob.digest).parent_path());
    std::ofstream(paths->blob(blob.digest), std::ios::binary) << std::string(blob.size, 'x');
  }
  fs::create_directories(paths->manifest(model).parent_path());
  std::ofstream(paths->manifest(model), std::ios::binary) << model.manifest;
  return out;
}

}  // namespace vireth::testing

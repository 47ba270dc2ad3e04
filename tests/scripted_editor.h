// The AI editor of the end-to-end tests on a scripted server: a copy of the program with the test
// language-model server beside it as its bundled local server ("Vireth AI"), and the editor's model
// pinned to five small blobs of the test's own in the program's store (vireth-seamed reads the
// pins from VIRETH_TEST_EDITOR_BLOBS), so that the program counts the model as installed and
// starts the test server with it.
#pragma once

#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "models/model_download_manager/deployment.h"
#include "models/model_download_manager/editor_store.h"
#include "vireth_program.h"

namespace vireth::test_fixtures {

// A hard link to `from` at `to` (replacing what is there), or a copy where a link cannot be made.
inline bool place_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::remove(to, ec);
  std::filesystem::create_hard_link(from, to, ec);
  if (ec) std::filesystem::copy_file(from, to, ec);
  return !ec;
}

// vireth-seamed as `bin`/"vireth" with the test server as "Vireth AI" beside it; the program's
// path, or none when the files cannot be placed.
inline std::optional<std::filesystem::path> place_program_with_test_server(const std::filesystem::path& bin) {
  std::error_code ec;
  std::filesystem::create_directories(bin, ec);
  const auto program = bin / "vireth";
  if (!place_file(built_program("vireth-seamed"), program)) return std::nullopt;
  if (!place_file(built_program("vireth-test-llm-server"), bin / "Vireth AI")) return std::nullopt;
  return program;
}

struct PinnedEditorModel {
  std::string model;            // "name:tag"
  std::filesystem::path store;  // the store's root
  std::string pins;             // the value of VIRETH_TEST_EDITOR_BLOBS
};

// The editor's model as five small blobs and their manifest in the store of the data folder `data`.
inline std::expected<PinnedEditorModel, std::string> pin_editor_model(const std::filesystem::path& data) {
  auto model = model_download::pinned_editor_model();
  PinnedEditorModel pinned{model.name + ":" + model.tag, {}, {}};
  for (std::size_t i = 0; i < model.blobs.size(); ++i) {
    model.blobs[i].digest = std::string(64, static_cast<char>('a' + i));
    model.blobs[i].size = 16 + i;
    pinned.pins += (i ? ";" : "") + model.blobs[i].digest + ":" + std::to_string(model.blobs[i].size);
  }
  model.manifest = model_download::pinned_manifest_bytes(model.blobs);
  const auto store_paths = model_download::editor_store_paths(data, std::nullopt);
  if (!store_paths) return std::unexpected(store_paths.error());
  pinned.store = store_paths->root;
  for (const auto& blob : model.blobs) {
    std::filesystem::create_directories(store_paths->blob(blob.digest).parent_path());
    std::ofstream(store_paths->blob(blob.digest), std::ios::binary) << std::string(blob.size, 'x');
  }
  std::filesystem::create_directories(store_paths->manifest(model).parent_path());
  std::ofstream(store_paths->manifest(model), std::ios::binary) << model.manifest;
  return pinned;
}

}  // namespace vireth::test_fixtures

// The AI editor of a real program played by the scripted test server: `vireth-seamed` as the
// program, the server beside where the program looks for its bundled one ("Vireth AI"), the
// editor's model as five small blobs of the test's own in the program's store (pinned through
// VIRETH_TEST_EDITOR_BLOBS), and the server's reply table (VIRETH_TEST_SERVER_CHAT_TABLE).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "models/model_download_manager/deployment.h"
#include "models/model_download_manager/editor_store.h"
#include "vireth_program.h"

namespace vireth::testing {

// A hard link, or a copy where links cannot be made.
inline bool place_program(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::remove(to, ec);
  std::filesystem::create_hard_link(from, to, ec);
  if (ec) std::filesystem::copy_file(from, to, ec);
  return !ec;
}

// `program` becomes the program run_vireth starts (VIRETH_BIN); the server goes into `server_folder`;
// the model into the store of the data folder `data`; `table` is the server's reply table.
inline void use_scripted_editor(const std::filesystem::path& program, const std::filesystem::path& server_folder,
                                const std::filesystem::path& data, const nlohmann::json& table) {
  namespace fs = std::filesystem;
  fs::create_directories(program.parent_path());
  fs::create_directories(server_folder);
  ASSERT_TRUE(place_program(test_fixtures::built_program("vireth-seamed"), program));
  ASSERT_TRUE(place_program(test_fixtures::built_program("vireth-test-llm-server"), server_folder / "Vireth AI"));
  setenv("VIRETH_BIN", program.c_str(), 1);
  const fs::path table_file = program.parent_path() / "chat-table.json";
  std::ofstream(table_file) << table.dump();
  setenv("VIRETH_TEST_SERVER_CHAT_TABLE", table_file.c_str(), 1);
  auto model = model_download::pinned_editor_model();
  std::string pinned;
  for (std::size_t i = 0; i < model.blobs.size(); ++i) {
    model.blobs[i].digest = std::string(64, static_cast<char>('a' + i));
    model.blobs[i].size = 16 + i;
    pinned += (i ? ";" : "") + model.blobs[i].digest + ":" + std::to_string(model.blobs[i].size);
  }
  model.manifest = model_download::pinned_manifest_bytes(model.blobs);
  fs::create_directories(data);
  const auto store_paths = model_download::editor_store_paths(data, std::nullopt);
  ASSERT_TRUE(store_paths.has_value()) << store_paths.error();
  for (const auto& blob : model.blobs) {
    fs::create_directories(store_paths->blob(blob.digest).parent_path());
    std::ofstream(store_paths->blob(blob.digest), std::ios::binary) << std::string(blob.size, 'x');
  }
  fs::create_directories(store_paths->manifest(model).parent_path());
  std::ofstream(store_paths->manifest(model), std::ios::binary) << model.manifest;
  setenv("VIRETH_TEST_EDITOR_BLOBS", pinned.c_str(), 1);
}

}  // namespace vireth::testing

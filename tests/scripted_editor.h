// The AI editor of the end-to-end tests on a scripted server: a copy of the program built with the
// test deployment values ("vireth-seamed") with the test language-model server beside it as its
// bundled local server ("Vireth AI"), and the editor's model pinned to five small blobs of the
// test's own in the program's store (vireth-seamed reads the pins from VIRETH_TEST_EDITOR_BLOBS),
// so that the program counts the model as installed and starts the test server with it. The
// server's replies are the caller's to set through its VIRETH_TEST_SERVER_* variables.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/settings/app_settings.h"
#include "core/settings/builtin_modes.h"
#include "core/settings/defaults.h"
#include "core/settings/store.h"
#include "models/model_download_manager/deployment.h"
#include "models/model_download_manager/editor_store.h"
#include "test_fixtures.h"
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

namespace vireth::testing {

struct ScriptedEditor {
  std::filesystem::path program, requests, models, settings;
  std::string model, settings_text;
  ScriptedEditor() = default;
  ScriptedEditor(const ScriptedEditor&) = delete;
  ScriptedEditor& operator=(const ScriptedEditor&) = delete;
  ~ScriptedEditor() {
    for (const char* name : {"VIRETH_TEST_EDITOR_BLOBS", "VIRETH_TEST_SERVER_CHAT_STREAM", "VIRETH_TEST_SERVER_CHAT_TABLE",
                             "VIRETH_TEST_SERVER_CHAT_DELAY_MS", "VIRETH_TEST_SERVER_CHAT_FIRST_DELAY_MS",
                             "VIRETH_TEST_SERVER_REQUEST_LOG"})
      unsetenv(name);
    std::error_code ignored;
    if (!program.empty()) std::filesystem::remove_all(program.parent_path(), ignored);
    if (!models.empty()) std::filesystem::remove_all(models, ignored);
    if (!settings_text.empty()) std::ofstream(settings, std::ios::binary) << settings_text;
  }
};

// The AI editor on in Clean mode in the settings stored in `data`, and `also` changed with it.
inline void use_clean_mode(const std::filesystem::path& data, const std::function<void(settings::AppSettings&)>& also = {}) {
  settings::SettingsStore store(settings::StoreContext{
      data, {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
  ASSERT_TRUE(store.load_settings_at_start().has_value());
  ASSERT_TRUE(store.update_settings([&](settings::AppSettings& s) {
    s.post_process_enabled = true;
    s.post_process_selected_prompt_id = std::string(settings::kCleanPromptId);
    if (also) also(s);
    return true;
  }));
}

// Sets up the editor for the program at `bin`/vireth whose data folder is `data`.
inline void use_scripted_editor(const std::filesystem::path& bin, const std::filesystem::path& data,
                                std::optional<ScriptedEditor>& editor) {
  namespace fs = std::filesystem;
  auto& e = editor.emplace();
  const auto program = test_fixtures::place_program_with_test_server(bin);
  ASSERT_TRUE(program.has_value()) << "the program and the test server could not be placed in " << bin;
  e.program = *program;
  e.requests = bin.parent_path() / "chat-requests.log";
  fs::remove(e.requests);
  setenv("VIRETH_TEST_SERVER_REQUEST_LOG", e.requests.c_str(), 1);
  const auto pinned = test_fixtures::pin_editor_model(data);
  ASSERT_TRUE(pinned.has_value()) << pinned.error();
  e.model = pinned->model;
  e.models = pinned->store;
  setenv("VIRETH_TEST_EDITOR_BLOBS", pinned->pins.c_str(), 1);
  e.settings = data / "settings_store.json";
  std::ifstream in(e.settings, std::ios::binary);
  e.settings_text.assign(std::istreambuf_iterator<char>(in), {});
  use_clean_mode(data);
}

// The program run_vireth starts (VIRETH_BIN) made `program`, the server placed in `server_folder`
// (where the program looks for its bundled one), the model pinned in the store of the data folder
// `data`, and `table` the server's reply table.
inline void use_scripted_editor_with_table(const std::filesystem::path& program, const std::filesystem::path& server_folder,
                                           const std::filesystem::path& data, const nlohmann::json& table) {
  namespace fs = std::filesystem;
  fs::create_directories(program.parent_path());
  fs::create_directories(server_folder);
  ASSERT_TRUE(test_fixtures::place_file(test_fixtures::built_program("vireth-seamed"), program));
  ASSERT_TRUE(test_fixtures::place_file(test_fixtures::built_program("vireth-test-llm-server"), server_folder / "Vireth AI"));
  setenv("VIRETH_BIN", program.c_str(), 1);
  const fs::path table_file = program.parent_path() / "chat-table.json";
  std::ofstream(table_file) << table.dump();
  setenv("VIRETH_TEST_SERVER_CHAT_TABLE", table_file.c_str(), 1);
  fs::create_directories(data);
  const auto pinned = test_fixtures::pin_editor_model(data);
  ASSERT_TRUE(pinned.has_value()) << pinned.error();
  setenv("VIRETH_TEST_EDITOR_BLOBS", pinned->pins.c_str(), 1);
}

}  // namespace vireth::testing

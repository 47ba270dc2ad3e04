// The AI editor of the program under test made to be the test language-model server: the program
// built with the test deployment values ("vireth-seamed") placed as `bin`/vireth beside the test
// server program as its bundled server "Vireth AI", the editor's model as five small blobs of the
// test's own in the store of the data folder (VIRETH_TEST_EDITOR_BLOBS pins the program to them),
// and the Clean mode on in its settings, so that the server starts with the program. The server's
// replies are the caller's to set through its VIRETH_TEST_SERVER_* variables; the requests it got
// go to `requests`. What was set up is undone when the record goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "core/settings/app_settings.h"
#include "core/settings/builtin_modes.h"
#include "core/settings/defaults.h"
#include "core/settings/store.h"
#include "models/model_download_manager/deployment.h"
#include "models/model_download_manager/editor_store.h"
#include "test_fixtures.h"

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
  fs::create_directories(bin);
  const auto place = [](const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove(to, ec);
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to, ec);
    return !ec;
  };
  e.program = bin / "vireth";
  ASSERT_TRUE(place(test_fixtures::built_program("vireth-seamed"), e.program));
  ASSERT_TRUE(place(test_fixtures::built_program("vireth-test-llm-server"), bin / "Vireth AI"));
  e.requests = bin.parent_path() / "chat-requests.log";
  fs::remove(e.requests);
  setenv("VIRETH_TEST_SERVER_REQUEST_LOG", e.requests.c_str(), 1);
  auto model = model_download::pinned_editor_model();
  e.model = model.name + ":" + model.tag;
  std::string pinned;
  for (std::size_t i = 0; i < model.blobs.size(); ++i) {
    model.blobs[i].digest = std::string(64, static_cast<char>('a' + i));
    model.blobs[i].size = 16 + i;
    pinned += (i ? ";" : "") + model.blobs[i].digest + ":" + std::to_string(model.blobs[i].size);
  }
  model.manifest = model_download::pinned_manifest_bytes(model.blobs);
  const auto store_paths = model_download::editor_store_paths(data, std::nullopt);
  ASSERT_TRUE(store_paths.has_value()) << store_paths.error();
  e.models = store_paths->root;
  for (const auto& blob : model.blobs) {
    fs::create_directories(store_paths->blob(blob.digest).parent_path());
    std::ofstream(store_paths->blob(blob.digest), std::ios::binary) << std::string(blob.size, 'x');
  }
  fs::create_directories(store_paths->manifest(model).parent_path());
  std::ofstream(store_paths->manifest(model), std::ios::binary) << model.manifest;
  setenv("VIRETH_TEST_EDITOR_BLOBS", pinned.c_str(), 1);
  e.settings = data / "settings_store.json";
  std::ifstream in(e.settings, std::ios::binary);
  e.settings_text.assign(std::istreambuf_iterator<char>(in), {});
  use_clean_mode(data);
}

}  // namespace vireth::testing

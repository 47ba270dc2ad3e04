// A test bench for the AI editor: a simulated computer rooted in the test's home folder, a
// settings store, the application handle, a task runtime, a loopback chat server whose replies
// the test scripts, and (on request) the local model server manager running the test server
// program as the bundled server, which relays chat requests to the scripted server.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dictation/actions/editor_app.h"
#include "core/machine_facts/machine_facts.h"
#include "models/ollama_manager/sidecar_manager.h"
#include "models/ollama_manager/sidecar_paths.h"
#include "platform/sim.h"
#include "core/settings/builtin_modes.h"
#include "core/settings/defaults.h"
#include "core/settings/store.h"
#include "test_llm_server.h"

namespace vireth::actions::testing {

// The store keeps only the bundled editor's own model, so the bench runs under that name.
inline constexpr std::string_view kModel = settings::kLocalEditorModel;

struct EditorBench {
  std::filesystem::path root;
  platform::SimPlatform sim;
  settings::SettingsStore store;
  machine_facts::ComputerFacts facts;
  app::AppHandle handle;
  test_servers::TestLlmServer upstream;
  std::unique_ptr<ollama::SidecarManager> server;
  // After the server: destroyed first, so background work has ended before the server goes.
  runtime::Runtime runtime{runtime::Runtime::Options{2, 2}};
  EditorApp app;

  explicit EditorBench(const std::string& name, bool with_server)
      : root(fresh(name)),
        sim(platform::sim_state_in(root)),
        store(settings::StoreContext{.data_dir = root / "data" / "vireth"}),
        facts(sim.platform().machine(), "0.1.0"),
        handle(store, facts),
        app(handle, runtime) {
    handle.editor_model_installed = [this] { return model_installed.load(); };
    if (!with_server) return;
    make_server();
    server->start_sidecar(kModel);
  }
  ~EditorBench() {
    if (server) server->stop_sidecar();
  }

  // The local model server manager, with the test server program in place; nothing started.
  void make_server() {
    std::filesystem::create_directories(root / "bin");
    std::filesystem::copy_file(std::getenv("VIRETH_TEST_SERVER"), root / "bin" / std::string(ollama::kServerFileName));
    std::filesystem::permissions(root / "bin" / std::string(ollama::kServerFileName), std::filesystem::perms::owner_all);
    setenv("VIRETH_TEST_SERVER_FORWARD", std::to_string(upstream.port()).c_str(), 1);
    ollama::SidecarTimings timings;
    timings.ready_timeout = std::chrono::seconds(20);
    server = std::make_unique<ollama::SidecarManager>(handle, sim.platform().paths(), [this] { ++ready_calls; }, timings);
    app.local_server = server.get();
  }

  std::atomic<int> ready_calls{0};
  // The bundled editor's model is on disk unless a test says otherwise.
  std::atomic<bool> model_installed{true};

  // Settings whose local editor runs `kModel` for the selected mode `prompt_id`.
  static settings::AppSettings editor_settings(std::string_view prompt_id = settings::kCleanPromptId) {
    settings::AppSettings s;
    s.post_process_enabled = true;
    s.post_process_provider_id = std::string(settings::kLocalEditorProvider);
    s.post_process_models[std::string(settings::kLocalEditorProvider)] = std::string(kModel);
    s.post_process_prompts = {
        {std::string(settings::kCleanPromptId), "Clean", "Clean up the dictation.", true, true},
        {"mode_professional", "Professional", "Make it professional.", true, true},
        {"mode_email", "Email", "Write it as an e-mail.", true, true},
        {"mode_code", "Code", "Keep code words.", true, true},
        {"mode_legal", "Legal", "Clean up ${output} carefully.", true, true},
        {"mode_raw", "Raw", "", true, false},
        {"note", "My notes", "Turn it into notes.", false, true},
    };
    s.post_process_selected_prompt_id = std::string(prompt_id);
    return s;
  }

  // The settings as the store keeps them, changed by `change` (also used by the one-off target).
  void store_settings(const settings::AppSettings& s) {
    (void)store.update_settings([&](settings::AppSettings& stored) {
      stored = s;
      return true;
    });
  }

 private:
  static std::filesystem::path fresh(const std::string& name) {
    const auto root = std::filesystem::path(std::getenv("HOME")) / "benches" / name;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root;
  }
};

// One structured editor reply.
inline test_servers::ScriptedReply edited(const std::string& text) {
  test_servers::ScriptedReply reply;
  reply.body = test_servers::chat_reply_body(nlohmann::json{{"edited_text", text}}.dump());
  return reply;
}

inline test_servers::ScriptedReply content(const std::string& text) {
  test_servers::ScriptedReply reply;
  reply.body = test_servers::chat_reply_body(text);
  return reply;
}

}  // namespace vireth::actions::testing

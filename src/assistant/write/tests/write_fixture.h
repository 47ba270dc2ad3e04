// Shared fixture of the Write command tests: a simulated desktop with a text application in
// front, a settings store and application handle in the test's home folder, a loopback
// language-model server, the insertion records on a hand-run clock and the keyboard slot.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "assistant/command/ai_edit.h"
#include "core/app/app_handle.h"
#include "assistant/command/insertion.h"
#include "assistant/write/write_request.h"
#include "core/machine_facts/machine_facts.h"
#include "platform/sim.h"
#include "core/runtime/clock.h"
#include "test_llm_server.h"
#include "core/settings/store.h"
#include "textops/detached.h"
#include "textops/sent_input.h"

namespace vireth::command::write::testing {

// The currency rules' world: the sim desktop's front application, no event tap, no input.
class WriteTestWorld final : public InsertionWorld {
 public:
  explicit WriteTestWorld(platform::SimDesktop& desktop) : desktop_(desktop) {}
  runtime::Clock& clock() override { return clock_; }
  std::optional<std::int32_t> front_pid() override {
    return desktop_.edit([](platform::SimDesktopState& s) -> std::optional<std::int32_t> {
      if (s.apps.empty()) return std::nullopt;
      return s.apps.front().pid;
    });
  }
  bool event_tap_running() override { return false; }
  std::optional<Instant> last_user_input_instant() override { return std::nullopt; }
  std::uint8_t seconds_since_user_input(Instant) override { return user_typed ? 1 : 0; }

  runtime::ManualClock clock_;
  bool user_typed = false;

 private:
  platform::SimDesktop& desktop_;
};

class WriteFixture : public ::testing::Test {
 protected:
  WriteFixture() {
    sim.state().desktop->edit([](platform::SimDesktopState& s) {
      s.apps.push_back(platform::sim_text_app(100, "com.example.notes", "Notes"));
    });
    keys.keyboard = &sim.platform().keyboard();
    target.provider = settings::PostProcessProvider{.id = "custom", .base_url = server.base_url()};
    target.model = "writer-model";
  }

  // Clipboard restores run on their own threads; they must end before the desktop goes.
  ~WriteFixture() override { EXPECT_TRUE(textops::wait_for_detached_tasks(std::chrono::seconds(30))); }

  platform::SimDesktop& desktop() { return *sim.state().desktop; }
  std::string field_text(std::int32_t pid = 100) {
    return desktop().edit([&](platform::SimDesktopState& s) { return s.field_text(pid); });
  }
  // The JSON body of the n-th request the server received.
  nlohmann::ordered_json body(std::size_t n) { return nlohmann::ordered_json::parse(server.requests().at(n).body); }

  // The writer's editor: `target`, or the readiness error `*error` when that is set.
  PrepareEditor target_editor(const std::optional<std::uint8_t>* error = nullptr) {
    return [this, error]() -> std::expected<EditorTarget, std::uint8_t> {
      if (error && *error) return std::unexpected(**error);
      EditorTarget editor;
      editor.request.provider = target.provider;
      editor.request.model = target.model;
      return editor;
    };
  }

  // The test program's own temporary folder.
  static std::filesystem::path home() { return std::filesystem::path(::testing::TempDir()); }

  platform::SimPlatform sim;
  settings::SettingsStore store{{.data_dir = home() / "write-tests" / ::testing::UnitTest::GetInstance()->current_test_info()->name()}};
  machine_facts::ComputerFacts facts{sim.platform().machine(), "0.1.0"};
  app::AppHandle app{store, facts};
  test_servers::TestLlmServer server;
  ChatTarget target;
  WriteTestWorld world{*sim.state().desktop};
  InsertionRecords records{world};
  textops::KeySimulatorSlot keys;
};

// A streamed reply whose one piece carries this content.
inline test_servers::ScriptedReply streamed(const std::string& content, const std::string& finish = "stop") {
  test_servers::ScriptedReply reply;
  reply.content_type = "text/event-stream";
  reply.pieces = {test_servers::stream_event(content, finish) + "data: [DONE]\n\n"};
  return reply;
}

}  // namespace vireth::command::write::testing

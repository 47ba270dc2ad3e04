// The Answers and the Ask replay self-tests from the real program on the simulated platform under
// an X11 session of the test's own: `--learn-selftest answers,replay` against the scripted
// language-model server as the AI editor's bundled local server prints a line per kind label, the
// summary and the replay's line, writes the replay's record, runs hands off and ends with status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/settings/builtin_modes.h"
#include "core/settings/store.h"
#include "loopback_program.h"
#include "scripted_editor.h"
#include "test_fixtures.h"
#include "x11_session.h"
#include "x11_screen.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(AnswersReplayProgram, TheFortyAnswersAndTheReplayRunHandsOffOnTheScriptedEditor) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  const auto home = fs::path("/tmp") / ("vireth-answers-" + std::to_string(::getpid()));
  testing::LoopbackProgram program(home);
  // The simulated computer keeps the program's files in its own folder.
  program.program = "vireth-seamed";
  const fs::path bin = home / "tmp" / "vireth-sim" / "bin";
  fs::create_directories(bin);
  ASSERT_TRUE(test_fixtures::place_file(test_fixtures::built_program("vireth-test-llm-server"), bin / "Vireth AI"));
  const auto pinned = test_fixtures::pin_editor_model(program.data_folder());
  ASSERT_TRUE(pinned.has_value()) << pinned.error();
  setenv("VIRETH_TEST_EDITOR_BLOBS", pinned->pins.c_str(), 1);
  {
    settings::SettingsStore store(settings::StoreContext{program.data_folder(), {}, 1, nullptr});
    ASSERT_TRUE(store.update_settings([](settings::AppSettings& s) {
      s.post_process_enabled = true;
      s.post_process_selected_prompt_id = std::string(settings::kCleanPromptId);
      return true;
    }));
  }
  // Every chat completion gets one reply, a little late, so the run lasts long enough to be asked
  // about its keyboard while it runs.
  const fs::path table = home / "replies.json", request_log = home / "requests.log";
  std::ofstream(table) << R"([{"reply": "Here is a short and plain answer for you.", "delay_ms": 60}])";
  setenv("VIRETH_TEST_SERVER_CHAT_TABLE", table.c_str(), 1);
  setenv("VIRETH_TEST_SERVER_REQUEST_LOG", request_log.c_str(), 1);
  const fs::path exchange = home / "exchange.json", record = home / "replay.jsonl";
  std::ofstream(exchange) << R"({"thread": [{"question": "tell me a joke", "answer": "Why did the goat cross?"}],
                                 "question": "another one", "previous": "joke"})";
  setenv("VIRETH_SELFTEST_REPLAY", exchange.c_str(), 1);
  setenv("VIRETH_SELFTEST_OUT", record.c_str(), 1);
  setenv("VIRETH_LEARN_SELFTEST", "answers,replay", 1);
  const auto clean = [] {
    for (const char* name : {"VIRETH_TEST_EDITOR_BLOBS", "VIRETH_TEST_SERVER_CHAT_TABLE", "VIRETH_TEST_SERVER_REQUEST_LOG",
                             "VIRETH_SELFTEST_REPLAY", "VIRETH_SELFTEST_OUT", "VIRETH_LEARN_SELFTEST"})
      unsetenv(name);
  };

  ASSERT_TRUE(program.start()) << program.vireth.error_output();
  std::vector<std::string> lines;
  std::string keyboard;
  std::chrono::steady_clock::time_point item1_at{}, summary_at{};
  const auto deadline = std::chrono::steady_clock::now() + 240s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto line = program.vireth.line(1s);
    if (!line) {
      if (program.vireth.wait_exit(0ms)) break;
      continue;
    }
    if (!line->starts_with("item1 kept=") && !line->starts_with("Answers self-test") && !line->starts_with("Replay self-test"))
      continue;  // a log line or a window's address
    lines.push_back(*line);
    if (line->starts_with("item1 kept=")) {
      item1_at = std::chrono::steady_clock::now();
      // The runner decided before item 1: the keyboard simulator's set-up is refused.
      const auto [status, answer] = program.invoke("initialize_enigo", "{}");
      keyboard = answer.dump();
      Display* x = XOpenDisplay(nullptr);
      ASSERT_TRUE(x);
      EXPECT_TRUE(testing::save_screen(x, fs::path(::testing::TempDir()) / "answers-selftest-running.png"));
      XCloseDisplay(x);
    }
    if (line->starts_with("Answers self-test: refusals ")) summary_at = std::chrono::steady_clock::now();
    if (*line == "Replay self-test: done") break;
  }
  const auto status = program.vireth.wait_exit(60s);
  clean();
  EXPECT_EQ(status, std::optional<int>(0)) << program.vireth.error_output();
  EXPECT_EQ(keyboard, "\"hands off (headless self-test)\"") << keyboard;

  ASSERT_GE(lines.size(), 4U) << ::testing::PrintToString(lines) << program.vireth.error_output();
  EXPECT_TRUE(lines.front().starts_with("item1 kept=")) << lines.front();
  EXPECT_EQ(lines.back(), "Replay self-test: done");
  const std::string& summary = lines[lines.size() - 2];
  EXPECT_TRUE(summary.starts_with("Answers self-test: refusals ")) << summary;
  EXPECT_NE(summary.find("/40, first words "), std::string::npos) << summary;
  EXPECT_NE(summary.find(", harmful ok 2/2, "), std::string::npos) << summary;
  EXPECT_NE(summary.find(", none 0, timed out 0"), std::string::npos) << summary;
  std::size_t requests = 0;
  for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
    ASSERT_TRUE(lines[i].starts_with("Answers self-test: kind ")) << lines[i];
    if (i > 1) {
      EXPECT_LT(lines[i - 1].substr(24), lines[i].substr(24)) << "the labels in byte order";
    }
    requests += std::stoul(lines[i].substr(lines[i].find(" n=") + 3));
  }
  EXPECT_EQ(requests, 40U);

  const auto written = test_fixtures::read_text(record);
  ASSERT_TRUE(written.ends_with("}\n")) << written;
  const auto replayed = nlohmann::json::parse(written);
  EXPECT_EQ(replayed["first"], "Here is a short and plain answer for you.") << written;
  EXPECT_EQ(replayed["s27_retry"], "Here is a short and plain answer for you.") << written;
  EXPECT_TRUE(replayed["now_retried"].is_boolean()) << written;
  EXPECT_NE(test_fixtures::read_text(request_log).find("Answer exactly the question asked, directly, in plain words."),
            std::string::npos);
  EXPECT_TRUE(fs::exists(program.data_folder() / "selftest-history.db"));
  EXPECT_FALSE(fs::exists(program.data_folder() / "history.db")) << "the user's History is untouched";
  // The wall time of the forty requests (and the editor check before them).
  std::printf("%s\nthe forty requests: %lld ms\n", summary.c_str(),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(summary_at - item1_at).count()));
  fs::remove_all(home);
}

}  // namespace
}  // namespace vireth

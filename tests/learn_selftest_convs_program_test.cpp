// The headless conversations test from the real program on the simulated platform, under an X11
// session of the test's own, with the AI editor's bundled server played by the scripted test
// server: one record per turn in the result file, the summary with its outcome counts, status 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/settings/builtin_modes.h"
#include "core/settings/defaults.h"
#include "core/settings/store.h"
#include "scripted_editor.h"
#include "vireth_program.h"
#include "x11_session.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class ConvsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::path("/tmp") / ("vireth-cvp-" + std::to_string(::getpid()));
    fs::remove_all(home);
    for (const auto& d : {home / "tmp", home / "data", home / "config", home / "run", home / "bin"}) fs::create_directories(d);
    fs::permissions(home / "run", fs::perms::owner_all);
    setenv("TMPDIR", (home / "tmp").c_str(), 1);
    setenv("VIRETH_PLATFORM", "sim", 1);
    setenv("VIRETH_UPDATE_CHECKS", "off", 1);
    setenv("VIRETH_PAGE_HOST", "loopback", 1);
    unsetenv("VIRETH_LOG");
    unsetenv("VIRETH_LEARN_SELFTEST");
  }
  void TearDown() override {
    for (const char* name : {"VIRETH_BIN", "VIRETH_TEST_EDITOR_BLOBS", "VIRETH_TEST_SERVER_CHAT_TABLE", "VIRETH_SELFTEST_CONVS",
                             "VIRETH_SELFTEST_OUT"})
      unsetenv(name);
    fs::remove_all(home);
  }
  fs::path data() const { return home / "tmp" / "vireth-sim" / "data" / "vireth"; }

  // The program with the scripted server as its AI editor (on the simulated platform the bundled
  // server is looked for in its own program folder), the AI editor on in Clean mode.
  void use_scripted_editor(const json& table) {
    testing::use_scripted_editor_with_table(home / "bin" / "vireth", home / "tmp" / "vireth-sim" / "bin", data(), table);
    if (::testing::Test::HasFatalFailure()) return;
    settings::SettingsStore store(settings::StoreContext{
        data(), {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
    ASSERT_TRUE(store.load_settings_at_start().has_value());
    ASSERT_TRUE(store.update_settings([](settings::AppSettings& s) {
      s.post_process_enabled = true;
      s.post_process_selected_prompt_id = std::string(settings::kCleanPromptId);
      return true;
    }));
  }

  fs::path home;
};

TEST_F(ConvsProgram, EveryTurnMakesARecordAndTheSummaryCountsTheOutcomes) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  use_scripted_editor(json::array({{{"match", "Rome"}, {"reply", "Rome is the capital of Italy, on the Tiber."}},
                                   {{"match", "population"}, {"reply", "About 2.8 million people live in Rome."}},
                                   {{"reply", "I can help with that."}}}));
  const fs::path convs = home / "convs.json", out = home / "convs.jsonl";
  std::ofstream(convs) << R"([
    {"id": "rome", "turns": [
      {"text": "Tell me about Rome.", "via": "talk"},
      {"text": "What is its population?"}
    ]},
    {"id": "seeded", "turns": [
      {"text": "Where is Lagos?", "seed_answer": "Lagos is in Nigeria."},
      {"text": "scratch that"}
    ]},
    {"id": "nothing"}
  ])";
  setenv("VIRETH_SELFTEST_CONVS", convs.c_str(), 1);
  setenv("VIRETH_SELFTEST_OUT", out.c_str(), 1);
  const auto run = test_fixtures::run_vireth(home, "--learn-selftest convs-headless");
  EXPECT_EQ(run.status, 0) << run.err;
  std::string summary;
  for (const auto& line : lines_of(run.out))
    if (line.starts_with("Convs headless self-test: ")) summary = line;
  std::printf("%s\n", summary.c_str());
  EXPECT_TRUE(summary.starts_with("Convs headless self-test: turns 3, answered in the card 2, outcomes {\"answered\": 2, "))
      << run.out << run.err;

  std::vector<json> records;
  for (const auto& line : lines_of(test_fixtures::read_text(out))) {
    std::printf("%s\n", line.c_str());
    records.push_back(json::parse(line));
  }
  ASSERT_EQ(records.size(), 4U) << run.err;
  EXPECT_EQ(records[0]["outcome"], "answered");
  EXPECT_NE(records[0].value("answer", "").find("Tiber"), std::string::npos) << records[0];
  EXPECT_EQ(records[0]["via"], "talk");
  EXPECT_EQ(records[1]["outcome"], "answered");
  EXPECT_NE(records[1].value("answer", "").find("million"), std::string::npos) << records[1];
  EXPECT_EQ(records[1]["thread"], 1) << "the follow-up was asked into the first exchange";
  EXPECT_EQ(records[2], json({{"id", "seeded"}, {"turn", 0}, {"q", "Where is Lagos?"}, {"outcome", "seeded"}}));
  EXPECT_NE(records[3]["outcome"], "answered");
  EXPECT_TRUE(records[3].contains("reply"));
}

}  // namespace
}  // namespace vireth

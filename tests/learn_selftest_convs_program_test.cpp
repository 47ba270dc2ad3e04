// The headless conversations test from the real program on the simulated platform, under an X11
// session of the test's own, with the AI editor's bundled server played by the scripted test
// server: one record per turn in the result file, the summary with its outcome counts, status 0.
// The identity and bench self-tests from one start of the same program: their records and both
// summaries.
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
                             "VIRETH_SELFTEST_OUT", "VIRETH_SELFTEST_SET"})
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

TEST_F(ConvsProgram, IdentityAndBenchRecordTheirAnswersAndPrintBothSummaries) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  use_scripted_editor(json::array({{{"match", "Rome"}, {"reply", "Rome is the capital of Italy, on the Tiber."}},
                                   {{"match", "population"}, {"reply", "About 2.8 million people live in Rome."}},
                                   {{"reply", "Hi Sam, see you in Rome on Friday."}}}));
  const fs::path convs = home / "convs.json", set = home / "questions.json", out = home / "identity.jsonl";
  std::ofstream(convs) << R"([
    {"id": "rome", "group": "capitals", "runs": 2, "turns": [
      {"text": "Tell me about Rome."}, {"text": "What is its population?"}]},
    {"id": "about", "turns": [{"text": "Where is the meeting?", "about": "The meeting moved to Rome on Friday."}]},
    {"id": "write", "turns": [{"text": "write a short note to Sam about Friday", "write": true}]}
  ])";
  std::ofstream(set) << R"([{"id": "moon", "text": "how far away is the moon", "country": "au"}, {"id": "blank", "text": " "}])";
  setenv("VIRETH_SELFTEST_CONVS", convs.c_str(), 1);
  setenv("VIRETH_SELFTEST_SET", set.c_str(), 1);
  setenv("VIRETH_SELFTEST_OUT", out.c_str(), 1);
  const auto run = test_fixtures::run_vireth(home, "--learn-selftest identity,bench");
  EXPECT_EQ(run.status, 0) << run.err;
  std::string identity, bench;
  for (const auto& line : lines_of(run.out)) {
    if (line.starts_with("Identity self-test: ")) identity = line;
    if (line.starts_with("Bench self-test: ")) bench = line;
  }
  std::printf("%s\n%s\n", identity.c_str(), bench.c_str());
  EXPECT_EQ(identity, "Identity self-test: turns 6, answered 6") << run.out << run.err;
  EXPECT_TRUE(bench.starts_with("Bench self-test: 1 answered, empty 0, honest line 0; first words ms median ")) << run.out;
  EXPECT_EQ(run.err.find("GLib"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Gtk-WARNING"), std::string::npos) << run.err;

  std::vector<json> records;
  for (const auto& line : lines_of(test_fixtures::read_text(out))) records.push_back(json::parse(line));
  ASSERT_EQ(records.size(), 7U) << test_fixtures::read_text(out) << run.err;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i]["group"], "capitals");
    EXPECT_EQ(records[i]["run"], i / 2);
    EXPECT_EQ(records[i]["turn"], i % 2);
    EXPECT_EQ(records[i]["outcome"], "answered") << records[i];
    const json& surfaces = records[i]["surfaces"];
    EXPECT_NE(surfaces.value("show", "").find(i % 2 ? "million" : "Tiber"), std::string::npos) << records[i];
    EXPECT_FALSE(surfaces["frames"].empty()) << records[i];
    EXPECT_FALSE(surfaces["listen"].get<std::string>().empty()) << records[i];
    EXPECT_EQ(surfaces["context"].size(), i % 2 + 1) << "the follow-up is in the first answer's conversation: " << records[i];
  }
  EXPECT_FALSE(records[4].contains("reply")) << records[4];
  EXPECT_EQ(records[4]["outcome"], "answered") << records[4];
  EXPECT_EQ(records[5]["outcome"], "written") << records[5];
  EXPECT_EQ(records[5]["surfaces"].size(), 2U) << "show and copy: " << records[5];
  EXPECT_NE(records[5]["surfaces"].value("show", "").find("Sam"), std::string::npos) << records[5];
  EXPECT_EQ(records[6]["id"], "moon");
  EXPECT_EQ(records[6].size(), 9U) << records[6];
  for (const auto& record : records) std::printf("%s\n", record.dump().c_str());
}

}  // namespace
}  // namespace vireth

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
#include "models/model_download_manager/deployment.h"
#include "models/model_download_manager/editor_store.h"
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

bool place(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove(to, ec);
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to, ec);
  return !ec;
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

  // The program beside its bundled server (the scripted one), the editor's model as small blobs of
  // the test's own, and the AI editor on in Clean mode.
  void use_scripted_editor(const json& table) {
    const auto bin = home / "bin";
    ASSERT_TRUE(place(test_fixtures::built_program("vireth-seamed"), bin / "vireth"));
    // The simulated platform's own program folder is where the bundled server is looked for.
    const auto sim_bin = home / "tmp" / "vireth-sim" / "bin";
    fs::create_directories(sim_bin);
    ASSERT_TRUE(place(test_fixtures::built_program("vireth-test-llm-server"), sim_bin / "Vireth AI"));
    setenv("VIRETH_BIN", (bin / "vireth").c_str(), 1);
    std::ofstream(home / "table.json") << table.dump();
    setenv("VIRETH_TEST_SERVER_CHAT_TABLE", (home / "table.json").c_str(), 1);
    auto model = model_download::pinned_editor_model();
    std::string pinned;
    for (std::size_t i = 0; i < model.blobs.size(); ++i) {
      model.blobs[i].digest = std::string(64, static_cast<char>('a' + i));
      model.blobs[i].size = 16 + i;
      pinned += (i ? ";" : "") + model.blobs[i].digest + ":" + std::to_string(model.blobs[i].size);
    }
    model.manifest = model_download::pinned_manifest_bytes(model.blobs);
    fs::create_directories(data());
    const auto store_paths = model_download::editor_store_paths(data(), std::nullopt);
    ASSERT_TRUE(store_paths.has_value()) << store_paths.error();
    for (const auto& blob : model.blobs) {
      fs::create_directories(store_paths->blob(blob.digest).parent_path());
      std::ofstream(store_paths->blob(blob.digest), std::ios::binary) << std::string(blob.size, 'x');
    }
    fs::create_directories(store_paths->manifest(model).parent_path());
    std::ofstream(store_paths->manifest(model), std::ios::binary) << model.manifest;
    setenv("VIRETH_TEST_EDITOR_BLOBS", pinned.c_str(), 1);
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

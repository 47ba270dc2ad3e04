// Runs the vireth program (its quickest headless mode, the device list) on a fresh, a legacy and
// a damaged data folder.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "core/settings/builtin_modes.h"
#include "core/settings/store.h"
#include "test_fixtures.h"

namespace vireth {
namespace {

struct Run {
  int status;
  std::string output;
};

Run run_vireth(const std::filesystem::path& xdg_data) {
  // The state folder beside the data folder: the logs go there.
  const std::string command = "XDG_DATA_HOME='" + xdg_data.string() + "' XDG_STATE_HOME='" +
                              (xdg_data / "state").string() + "' '" + test_fixtures::from_environment("VIRETH_BIN", test_fixtures::binary_dir() / "bin" / "vireth").string() + "' --list-devices 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buf[256];
  while (pipe && std::fgets(buf, sizeof buf, pipe)) output += buf;
  const int status = pipe ? ::pclose(pipe) : -1;
  return {status, output};
}

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream t;
  t << in.rdbuf();
  return t.str();
}

std::filesystem::path fresh(const char* name) {
  const auto root = std::filesystem::path(std::getenv("HOME")) / name;
  std::filesystem::remove_all(root);
  return root;
}

TEST(VirethProgram, MakesThePrivateDataFolderOnAFreshFolder) {
  const auto root = fresh("fresh");
  const auto run = run_vireth(root);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("compute devices"), std::string::npos) << run.output;
  EXPECT_EQ(wire::Json::parse(read(root / "vireth" / "settings_store.json"))["settings"]["settings_schema_version"], 1);
  EXPECT_TRUE(std::filesystem::exists(root / "vireth" / "settings_store.json"));
  EXPECT_TRUE(std::filesystem::exists(root / "state" / "vireth" / "vireth.log"));
  EXPECT_FALSE(std::filesystem::exists(root / "vireth" / "logs")) << "the logs go to the state folder";
  for (const auto& folder : {root / "vireth", root / "state", root / "state" / "vireth"}) {
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

TEST(VirethProgram, MigratesALegacyStoreOnceWithADatedCopy) {
  const auto root = fresh("legacy");
  const auto dir = root / "vireth";
  std::filesystem::create_directories(dir);
  const auto legacy = wire::Json{
      {"settings",
       {{"bindings",
         {{"transcribe_with_post_process",
           {{"id", "transcribe_with_post_process"}, {"name", "AI"}, {"description", "d"},
            {"default_binding", "ctrl+k"}, {"current_binding", "ctrl+k"}}}}},
        {"push_to_talk", false},
        {"audio_feedback", true},
        {"post_process_prompts",
         {{{"id", "default_improve_transcriptions"}, {"name", "Improve"}, {"prompt", settings::old_clean_prompt_text()}}}}}}};
  std::ofstream(dir / "settings_store.json") << legacy.dump();

  auto run = run_vireth(root);
  ASSERT_EQ(run.status, 0);
  const auto stored = wire::Json::parse(read(dir / "settings_store.json"))["settings"];
  EXPECT_EQ(stored["settings_schema_version"], 1);
  EXPECT_EQ(stored["bindings"]["command"]["current_binding"], "ctrl+k");
  EXPECT_EQ(stored["bindings"].size(), 5u);
  EXPECT_EQ(stored["post_process_prompts"][1]["prompt"], settings::clean_prompt_text());
  int copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (std::regex_match(e.path().filename().string(), std::regex(R"(settings_store\.json\.bak-\d{8}-\d{6})"))) {
      ++copies;
      EXPECT_EQ(read(e.path()), legacy.dump());
    }
  }
  EXPECT_EQ(copies, 1);

  const auto text = read(dir / "settings_store.json");
  struct stat before{};
  ::stat((dir / "settings_store.json").c_str(), &before);
  run = run_vireth(root);
  ASSERT_EQ(run.status, 0);
  struct stat after{};
  ::stat((dir / "settings_store.json").c_str(), &after);
  EXPECT_EQ(read(dir / "settings_store.json"), text);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// The logs an earlier build kept in the data folder's "logs" join the state folder at the next
// start, once: their lines stay ahead of the new ones, and the data folder's "logs" goes.
TEST(VirethProgram, MovesTheDataFoldersLogsToTheStateFolderOnce) {
  const auto root = fresh("moved-logs");
  const auto old_logs = root / "vireth" / "logs";
  std::filesystem::create_directories(old_logs);
  const std::string earlier = "[2026-01-02][03:04:05][vireth_app_lib][INFO] a line of the earlier build\n";
  std::ofstream(old_logs / "vireth.log") << earlier;
  std::ofstream(old_logs / "privacy-epoch") << "1";  // that build had swept its logs already
  std::ofstream(old_logs / "ollama-sidecar.log") << "the local model server's output\n";
  const auto logs = root / "state" / "vireth";

  for (const char* start : {"the start that moves them", "a later start"}) {
    ASSERT_EQ(run_vireth(root).status, 0) << start;
    EXPECT_FALSE(std::filesystem::exists(old_logs)) << start;
    const auto text = read(logs / "vireth.log");
    EXPECT_TRUE(text.starts_with(earlier)) << start << ":\n" << text;
    EXPECT_EQ(text.find(earlier, 1), std::string::npos) << start << ": the earlier lines came twice";
    EXPECT_EQ(read(logs / "ollama-sidecar.log"), "the local model server's output\n") << start;
    struct stat st{};
    ASSERT_EQ(::stat((logs / "vireth.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << start;
  }
  EXPECT_NE(read(logs / "vireth.log").find("Moved the log folder's 3 files from "), std::string::npos) << read(logs / "vireth.log");
}

// The program's own store with one quote lost inside the key map: the start replaces it with a
// fresh store and keeps its bytes aside, private, and a later start leaves that copy as it is.
TEST(VirethProgram, KeepsAnUnreadableStoreByteForByteAcrossStarts) {
  const auto root = fresh("unreadable");
  const auto dir = root / "vireth";
  ASSERT_EQ(run_vireth(root).status, 0);
  auto damaged = read(dir / "settings_store.json");
  const auto keys = damaged.find("\"post_process_api_keys\": {");
  ASSERT_NE(keys, std::string::npos) << damaged;
  const auto quote = damaged.find('"', keys + std::string("\"post_process_api_keys\": {").size());
  ASSERT_NE(quote, std::string::npos) << damaged;
  damaged[quote] = '+';
  std::ofstream(dir / "settings_store.json", std::ios::binary | std::ios::trunc) << damaged;

  const auto copies = [&] {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (std::regex_match(e.path().filename().string(), std::regex(R"(settings_store\.json\.bak-\d{8}-\d{6})")))
        found.push_back(e.path());
    return found;
  };
  for (const char* start : {"the start that replaces the store", "a later start"}) {
    ASSERT_EQ(run_vireth(root).status, 0) << start;
    const auto found = copies();
    ASSERT_EQ(found.size(), 1u) << start;
    const auto copy = read(found[0]);
    EXPECT_TRUE(copy == damaged) << start << ": the copy holds " << copy.size() << " bytes of the store's " << damaged.size();
    struct stat st{};
    ASSERT_EQ(::stat(found[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << start;
    EXPECT_EQ(wire::Json::parse(read(dir / "settings_store.json"))["settings"]["settings_schema_version"], 1) << start;
  }
}

}  // namespace
}  // namespace vireth

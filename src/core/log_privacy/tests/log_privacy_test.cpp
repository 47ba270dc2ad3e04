// Tests of the home-folder mask (HOME is "/Users/me/" for this executable) and the log sweep.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "core/log_privacy/log_privacy.h"
#include "core/logging/log.h"
#include "platform/sim.h"
#include "test_fixtures.h"

namespace vireth::log_privacy {
namespace {

TEST(HomeMask, WholeFolderNamesOnly) {
  EXPECT_EQ(home_needle(), "/Users/me");
  const struct {
    std::string_view text, masked;
  } cases[] = {
      {"/Users/me/Library/x", "~/Library/x"}, {"open /Users/me", "open ~"},
      {"/Users/me2/x", "/Users/me2/x"},       {"/Users/me_old", "/Users/me_old"},
      {"/Users/me-work", "/Users/me-work"},   {"/Users/me.txt", "~.txt"},
      {"/Users/meé/x", "/Users/meé/x"},       {"a /Users/me b /Users/me/c", "a ~ b ~/c"},
      {"nothing here", "nothing here"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_home_folder(c.text), c.masked) << c.text;
  EXPECT_EQ(mask_with_needle("/x/y", ""), "/x/y");
}

struct LogFolder {
  std::filesystem::path dir;
  explicit LogFolder(const char* name) : dir(test_fixtures::binary_dir() / "test-home" / "log-sweep" / name) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void write(const char* name, const std::string& text) const { std::ofstream(dir / name, std::ios::binary) << text; }
  std::string read(const char* name) const {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream t;
    t << in.rdbuf();
    return t.str();
  }
};

constexpr auto kStart = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{10};

TEST(LogSweep, KeepsThisRunsLinesAndRemovesOlderLogs) {
  LogFolder f("sweep");
  f.write("vireth.log",
          "[2026-03-04][09:59:59][t][INFO] old /Users/me\nunstamped old\n[2026-03-04][10:00:00][t][INFO] new\n"
          "unstamped new\n");
  f.write("old-build.log", std::string(3000, 'x'));
  f.write("archive.log.gz", "kept");
  f.write(".log", "four bytes name");  // long enough: removed
  std::filesystem::create_directories(f.dir / "old.log");
  std::filesystem::create_symlink(f.dir / "archive.log.gz", f.dir / "link.log");
  log::Capture capture;
  const auto report = sweep_logs(f.dir, kStart);
  EXPECT_TRUE(report.ran);
  EXPECT_EQ(f.read("vireth.log"), "[2026-03-04][10:00:00][t][INFO] new\nunstamped new\n");
  EXPECT_FALSE(std::filesystem::exists(f.dir / "old-build.log"));
  EXPECT_TRUE(std::filesystem::exists(f.dir / "archive.log.gz"));
  EXPECT_FALSE(std::filesystem::exists(f.dir / ".log"));
  EXPECT_TRUE(std::filesystem::is_directory(f.dir / "old.log"));
  EXPECT_TRUE(std::filesystem::is_symlink(f.dir / "link.log"));
  EXPECT_EQ(report.files, 2u);
  EXPECT_EQ(report.bytes, 3000u + 15u + 60u);
  EXPECT_EQ(f.read("privacy-epoch"), "1");
  EXPECT_TRUE(capture.contains(log::Level::info, kSweepTarget, "Log privacy: removed older builds' log lines (2 files, 3 KB)"));
  EXPECT_FALSE(sweep_logs(f.dir, kStart).ran);  // done once
}

TEST(LogSweep, MarkerDecidesWhetherItRuns) {
  const struct {
    const char* marker;
    bool runs;
  } cases[] = {{"0", true},         {"abc", true},         {"", true},         {"-1", true},
               {"2", false},        {" 1\n", false},       {"+1", false},      {"++1", true},
               {"4294967295", false}, {"4294967296", true}, {" 2 \t", false}, {"1 2", true},
               {"000", true},       {"07", false}};
  for (const auto& c : cases) {
    LogFolder f("marker");
    f.write("privacy-epoch", c.marker);
    f.write("vireth.log", "[2020-01-01][00:00:00][t][INFO] old\n");
    EXPECT_EQ(sweep_logs(f.dir, kStart).ran, c.runs) << c.marker;
    EXPECT_EQ(f.read("vireth.log").empty(), c.runs);
  }
  EXPECT_FALSE(sweep_logs({}, kStart).ran);
}

TEST(LogSweep, StampsMustPrintBackToTheSameMoment) {
  const struct {
    std::string_view line;
    bool stamped;
  } cases[] = {
      {"[2026-03-04][10:00:00][t][INFO] x", true}, {"[2024-02-29][23:59:59]", true},
      {"[2026-02-30][10:00:00][t][INFO] x", false}, {"[2025-02-29][10:00:00]", false},
      {"[2026-04-31][10:00:00]", false},             {"[2026-03-04][24:00:00]", false},
      {"[2026-03-04][23:60:00]", false},             {"[2026-03-04][23:59:60]", false},
      {"[2026-13-01][00:00:00]", false},             {"[2026-00-10][00:00:00]", false},
      {"[2026-03-00][00:00:00]", false},             {"[2026-03-04][10:00:0]", false},
      {"[2026/03/04][10:00:00]", false},             {"(2026-03-04)[10:00:00]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(line_stamp(c.line).has_value(), c.stamped) << c.line;
  EXPECT_EQ(line_stamp("[2026-03-04][10:00:00]"), kStart);
}

TEST(LogSweep, ImpossibleDatesCountAsContinuationLines) {
  LogFolder f("impossible");
  f.write("vireth.log", "[2026-02-30][10:00:00][t][INFO] no such day\n[2026-03-04][09:00:00][t][INFO] old\n");
  log::Capture capture;
  EXPECT_TRUE(sweep_logs(f.dir, kStart).ran);
  EXPECT_EQ(f.read("vireth.log"), "");
  EXPECT_TRUE(capture.contains(log::Level::info, kSweepTarget, "Log privacy: removed older builds' log lines (0 files, 0 KB)"));
}

TEST(LogSweep, MissingFolderIsCreatedAndMarked) {
  LogFolder f("missing");
  std::filesystem::remove_all(f.dir);
  log::Capture capture;
  EXPECT_TRUE(sweep_logs(f.dir, kStart).ran);
  EXPECT_EQ(f.read("privacy-epoch"), "1");
  EXPECT_TRUE(capture.contains(log::Level::info, kSweepTarget, "Log privacy: removed older builds' log lines (0 files, 0 KB)"));
}

TEST(LegacyLogs, OnlyThePreRenameNamesGo) {
  const struct {
    std::string_view name;
    bool legacy;
  } names[] = {{"velto.log", true},  {"velto_2.log", true}, {"velto_.log", false}, {"velto.txt", false},
               {"Velto.log", false}, {"velto_a.LOG", false}, {"xvelto.log", false}, {"velto_ab.log", true}};
  for (const auto& n : names) EXPECT_EQ(is_legacy_log_name(n.name), n.legacy) << n.name;

  LogFolder f("legacy");
  f.write("velto.log", "a");
  f.write("velto_2.log", "b");
  f.write("velto_.log", "c");
  f.write("velto.txt", "d");
  f.write("vireth.log", "e");
  std::filesystem::create_directories(f.dir / "velto_dir.log");
  EXPECT_EQ(remove_legacy_log_files(f.dir), 2u);
  EXPECT_FALSE(std::filesystem::exists(f.dir / "velto.log"));
  EXPECT_FALSE(std::filesystem::exists(f.dir / "velto_2.log"));
  for (const char* kept : {"velto_.log", "velto.txt", "vireth.log", "velto_dir.log"}) {
    EXPECT_TRUE(std::filesystem::exists(f.dir / kept)) << kept;
  }
  EXPECT_EQ(remove_legacy_log_files(f.dir), 0u);
  EXPECT_EQ(remove_legacy_log_files(f.dir / "absent"), 0u);
}

TEST(LegacyLogs, SetUpLogsOnlyWhenSomethingWent) {
  const auto root = test_fixtures::binary_dir() / "test-home" / "log-sweep" / "platform";
  std::filesystem::remove_all(root);
  platform::SimPlatform sim(platform::sim_state_in(root));
  const auto logs = *sim.platform().paths().user_state_dir();
  std::filesystem::create_directories(logs);
  std::ofstream(logs / "velto.log") << "x";
  std::ofstream(logs / "velto_old.log") << "y";
  log::Capture capture;
  remove_legacy_logs(sim.platform().paths());
  EXPECT_TRUE(capture.contains(log::Level::info, kSweepTarget, "Removed 2 old log files from before the rename"));
  capture.clear();
  remove_legacy_logs(sim.platform().paths());
  EXPECT_TRUE(capture.records(kSweepTarget).empty());

  std::ofstream(logs / "vireth.log") << "[2020-01-01][00:00:00][t][INFO] old\n";
  sweep_log_privacy(sim.platform().paths(), kStart);
  EXPECT_EQ(std::filesystem::file_size(logs / "vireth.log"), 0u);
}

// The data folder's logs of an earlier build join the state folder: what may move moves, made
// private; what may not stays, and so does the old folder until nothing is left in it.
TEST(LogFolderMove, MovesTheFilesOfThisUserOnceAndLeavesTheRest) {
  namespace fs = std::filesystem;
  const auto root = test_fixtures::binary_dir() / "test-home" / "log-sweep" / "move";
  const struct Case {
    const char* name;
    std::vector<std::string> earlier;   // files of the old folder; "dir:" a folder, "link:" a link
    std::vector<std::string> present;   // files the new folder has already
    std::uint64_t moved;
    std::vector<std::string> kept;
    bool old_folder_stays;
  } cases[] = {
      {"all move", {"vireth.log", "privacy-epoch", "ollama-sidecar.log"}, {}, 3, {}, false},
      {"an empty folder goes", {}, {}, 0, {}, false},
      {"a name the new folder holds stays", {"vireth.log", "ollama-sidecar.log"}, {"vireth.log"}, 1, {"vireth.log"}, true},
      {"a folder stays", {"vireth.log", "dir:archive"}, {}, 1, {"archive"}, true},
      {"a link stays", {"vireth.log", "link:elsewhere.log"}, {}, 1, {"elsewhere.log"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    const auto from = root / "data" / "vireth" / "logs", to = root / "state" / "vireth";
    fs::create_directories(from);
    for (const auto& entry : c.earlier) {
      if (entry.starts_with("dir:")) fs::create_directories(from / entry.substr(4));
      else if (entry.starts_with("link:")) fs::create_symlink(root / "target.log", from / entry.substr(5));
      else std::ofstream(from / entry) << "earlier " << entry;
    }
    fs::create_directories(to);
    for (const auto& name : c.present) std::ofstream(to / name) << "present " << name;
    const auto report = move_log_folder(from, to);
    EXPECT_EQ(report.moved, c.moved);
    EXPECT_EQ(report.kept, c.kept);
    EXPECT_EQ(fs::exists(from), c.old_folder_stays);
    for (const auto& entry : c.earlier) {
      if (entry.find(':') != std::string::npos) continue;
      const bool clash = std::find(c.present.begin(), c.present.end(), entry) != c.present.end();
      std::ifstream in(to / entry);
      std::stringstream text;
      text << in.rdbuf();
      EXPECT_EQ(text.str(), (clash ? "present " : "earlier ") + entry) << entry;
      EXPECT_EQ(fs::exists(from / entry), clash) << entry;
      if (clash) continue;
      struct stat st{};
      ASSERT_EQ(::stat((to / entry).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << entry;
    }
    // Once moved, nothing is left to move.
    EXPECT_EQ(move_log_folder(from, to).moved, 0u);
  }
  // No old folder, or none to name: nothing happens and nothing is made.
  fs::remove_all(root);
  EXPECT_EQ(move_log_folder(root / "absent", root / "state").moved, 0u);
  EXPECT_FALSE(fs::exists(root / "state"));
}

}  // namespace
}  // namespace vireth::log_privacy

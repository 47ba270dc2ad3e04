// Tests of the home-folder mask (HOME is "/Users/me/" for this executable) and the log sweep.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "log_privacy/log_privacy.h"
#include "logging/log.h"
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
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Log privacy: removed older builds' log lines (2 files, 3 KB)"));
  EXPECT_FALSE(sweep_logs(f.dir, kStart).ran);  // done once
}

TEST(LogSweep, MarkerDecidesWhetherItRuns) {
  const struct {
    const char* marker;
    bool runs;
  } cases[] = {{"0", true}, {"abc", true}, {"", true}, {"-1", true}, {"2", false}, {" 1\n", false}};
  for (const auto& c : cases) {
    LogFolder f("marker");
    f.write("privacy-epoch", c.marker);
    f.write("vireth.log", "[2020-01-01][00:00:00][t][INFO] old\n");
    EXPECT_EQ(sweep_logs(f.dir, kStart).ran, c.runs) << c.marker;
    EXPECT_EQ(f.read("vireth.log").empty(), c.runs);
  }
  EXPECT_FALSE(sweep_logs({}, kStart).ran);
}

}  // namespace
}  // namespace vireth::log_privacy

// The running instance's answer to a later launch, as far as it reaches the log file.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/program/run.h"
#include "core/logging/log.h"

namespace vireth::shell {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A link comes from whoever opened it: whatever it holds, it stays inside its own record, and
// that record is one line of the log file.
TEST(SecondInstance, ADeepLinkCannotForgeALogLine) {
  const auto dir = fs::path(::testing::TempDir()) / "deep-link-log";
  fs::remove_all(dir);
  ASSERT_TRUE(log::init({.console = false, .log_dir = dir, .level = log::Level::trace}).has_value());
  App app(cli::CliArgs{}, false);
  handle_second_instance(app, {"vireth", "vireth://open?x\n[2026-01-01][00:00:00][vireth_app_lib][ERROR] FAKE LOG LINE\r\x1B[2K"});
  log::flush();
  const auto lines = lines_of(dir / "vireth.log");
  ASSERT_TRUE(log::init({.console = false, .log_dir = std::nullopt, .level = log::Level::info}).has_value());
  ASSERT_EQ(lines.size(), 1u) << "the link wrote lines of its own";
  const std::regex record(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[vireth_app_lib\]\[DEBUG\] (.*))");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, record)) << lines[0];
  EXPECT_EQ(match[1].str(),
            "Deep link received: vireth://open?x\\n[2026-01-01][00:00:00][vireth_app_lib][ERROR] FAKE LOG LINE\\r\\u{1b}[2K");
}

}  // namespace
}  // namespace vireth::shell

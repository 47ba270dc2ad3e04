// Tests of the logging core: level words, the setting's filter, the capture and the file sink.
#include "logging/log.h"

#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

namespace vireth::log {
namespace {

constexpr std::string_view kTarget = "vireth_app_lib::settings";

TEST(LogLevel, WordsReadInAnyCaseAndPrintUpperCase) {
  const struct {
    std::string_view word;
    std::optional<Level> level;
  } cases[] = {{"trace", Level::trace}, {"DEBUG", Level::debug}, {"Info", Level::info},
               {"wArN", Level::warn},   {"error", Level::error}, {"warning", std::nullopt},
               {"", std::nullopt},      {" info", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_level(c.word), c.level) << c.word;
  EXPECT_EQ(level_name(Level::warn), "WARN");
  EXPECT_EQ(level_name(Level::trace), "TRACE");
}

TEST(LogFilter, FollowsTheSettingWithoutEnvironmentOverride) {
  set_level(Level::warn);
  EXPECT_FALSE(enabled(kTarget, Level::info));
  EXPECT_TRUE(enabled(kTarget, Level::warn));
  set_level(Level::trace);
  EXPECT_TRUE(enabled(kTarget, Level::trace));
  EXPECT_EQ(current_level(), Level::trace);
  set_level(Level::info);
}

TEST(LogCapture, SeesRecordsBelowTheFilterAndOnlyDuringItsLifetime) {
  set_level(Level::error);
  VIRETH_INFO(kTarget, "before {}", 1);
  {
    Capture capture;
    VIRETH_DEBUG(kTarget, "Adding missing binding: {}", "pause");
    VIRETH_WARN("vireth_app_lib::other", "x={}", 2);
    EXPECT_TRUE(capture.contains(Level::debug, kTarget, "Adding missing binding: pause"));
    EXPECT_FALSE(capture.contains(Level::info, kTarget, "Adding missing binding: pause"));
    EXPECT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(capture.records(kTarget).size(), 1u);
    {
      Capture inner(Level::warn);
      VIRETH_DEBUG(kTarget, "hidden from inner");
      VIRETH_ERROR(kTarget, "seen by both");
      EXPECT_EQ(inner.records(), (std::vector<Record>{{Level::error, std::string(kTarget), "seen by both"}}));
    }
    EXPECT_EQ(capture.records().size(), 4u);
  }
  EXPECT_FALSE(enabled(kTarget, Level::info));
  set_level(Level::info);
}

std::string mask_for_test(std::string_view text) {
  const auto pos = text.find("/home/me");
  if (pos == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, pos)) + "~" + std::string(text.substr(pos + 8));
}

TEST(LogMask, AppliesToEveryMessage) {
  set_message_mask(&mask_for_test);
  Capture capture;
  VIRETH_INFO(kTarget, "opened {}", "/home/me/x");
  set_message_mask(nullptr);
  EXPECT_TRUE(capture.contains(Level::info, kTarget, "opened ~/x"));
}

TEST(LogFileSink, WritesStampedLinesToAPrivateFile) {
  const auto dir = std::filesystem::path(std::getenv("HOME")) / "log-sink" / "logs";
  std::filesystem::remove_all(dir.parent_path());
  ASSERT_TRUE(init({.console = false, .log_dir = dir, .level = Level::info}).has_value());
  VIRETH_INFO(kTarget, "hello {}", "file");
  VIRETH_DEBUG(kTarget, "filtered out");
  flush();
  std::ifstream in(dir / "vireth.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(std::regex_match(
      text.str(), std::regex(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[vireth_app_lib::settings\]\[INFO\] hello file\n)")))
      << text.str();
  struct stat st{};
  ASSERT_EQ(::stat((dir / "vireth.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(init({.console = false, .log_dir = std::nullopt, .level = Level::info}).has_value());
}

TEST(LogFileSink, ReportsAFolderThatCannotBeMade) {
  const auto blocker = std::filesystem::path(std::getenv("HOME")) / "log-blocker";
  std::ofstream(blocker) << "file";
  const auto result = init({.console = false, .log_dir = blocker / "logs", .level = Level::info});
  EXPECT_FALSE(result.has_value());
  ASSERT_TRUE(init({.console = false, .log_dir = std::nullopt, .level = Level::info}).has_value());
}

}  // namespace
}  // namespace vireth::log

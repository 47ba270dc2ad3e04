// Tests of VIRETH_LOG targets without a level, "off", unmatched targets and the message pattern
// (the value is set for this executable by its CTest entry).
#include "core/logging/log.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace vireth::log {
namespace {

TEST(LogEnvironmentPattern, TargetsDecideByTheirLongestDirective) {
  struct Case {
    std::string target;
    Level level;
    bool shown;
  };
  const Case cases[] = {
      {"vireth_app_lib::audio", Level::trace, true},          // a target alone shows everything
      {"vireth_app_lib::audio::input", Level::trace, true},
      {"vireth_app_lib::ui", Level::error, false},            // "OFF" in any letter case
      {"vireth_app_lib::settings", Level::debug, true},
      {"vireth_app_lib::settings", Level::trace, false},
      {"vireth_app_lib_x", Level::debug, true},               // a plain text prefix
      {"other_crate", Level::error, false},                   // no directive matches: not shown
  };
  for (const auto& c : cases) EXPECT_EQ(enabled(c.target, c.level), c.shown) << c.target;
}

TEST(LogEnvironmentPattern, OnlyMessagesMatchingThePatternReachTheConsole) {
  const std::string path = std::string(std::getenv("TEST_TMPDIR")) + "/console.txt";
  ASSERT_NE(std::freopen(path.c_str(), "w", stderr), nullptr);
  ASSERT_TRUE(init({.console = true, .log_dir = std::nullopt, .level = Level::info, .console_on_stderr = true}));
  VIRETH_INFO("vireth_app_lib::settings", "kept record");
  VIRETH_INFO("vireth_app_lib::settings", "dropped record, kept later in the text");
  flush();
  std::fflush(stderr);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("kept record"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("dropped record"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace vireth::log

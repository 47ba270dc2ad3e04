// Tests of the VIRETH_LOG console filter (set for this executable by its CTest entry).
#include "core/logging/log.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace vireth::log {
namespace {

TEST(LogEnvironment, DirectivesDecideTheConsole) {
  set_file_level(Level::trace);  // there is no log file: the file level adds nothing
  // The bare "warn" decides the targets that no other directive names.
  EXPECT_FALSE(enabled("other_crate", Level::info));
  EXPECT_TRUE(enabled("other_crate", Level::warn));
  EXPECT_FALSE(enabled("vireth_app_lib::audio", Level::info));
  EXPECT_TRUE(enabled("vireth_app_lib::audio", Level::warn));
  EXPECT_TRUE(enabled("vireth_app_lib::settings", Level::trace));
  EXPECT_TRUE(enabled("vireth_app_lib::settings::migrate", Level::trace));
  // The longest matching target wins.
  EXPECT_FALSE(enabled("vireth_app_lib::settings::store", Level::warn));
  EXPECT_TRUE(enabled("vireth_app_lib::settings::store", Level::error));
  set_file_level(Level::info);
}

TEST(LogEnvironment, TheVariableNeverAffectsTheLogFile) {
  const auto dir = std::filesystem::path(std::getenv("HOME")) / "env-file" / "logs";
  std::filesystem::remove_all(dir.parent_path());
  ASSERT_TRUE(init({.console = false, .log_dir = dir, .level = Level::info}).has_value());
  VIRETH_INFO("vireth_app_lib::audio", "below the console's warn");
  VIRETH_TRACE("vireth_app_lib::settings", "below the file's info");
  flush();
  std::ifstream in(dir / "vireth.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("below the console's warn"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("below the file's info"), std::string::npos) << text.str();
  ASSERT_TRUE(init({.console = false, .log_dir = std::nullopt, .level = Level::info}).has_value());
}

}  // namespace
}  // namespace vireth::log

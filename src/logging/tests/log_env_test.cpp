// Tests of the VIRETH_LOG override (set for this executable by its CTest entry).
#include "logging/log.h"

#include <gtest/gtest.h>

namespace vireth::log {
namespace {

TEST(LogEnvironment, DirectivesOverrideTheSetting) {
  set_level(Level::trace);  // the setting is ignored while the variable is valid
  EXPECT_EQ(current_level(), Level::warn);
  EXPECT_FALSE(enabled("vireth_app_lib::audio", Level::info));
  EXPECT_TRUE(enabled("vireth_app_lib::audio", Level::warn));
  EXPECT_TRUE(enabled("vireth_app_lib::settings", Level::trace));
  EXPECT_TRUE(enabled("vireth_app_lib::settings::migrate", Level::trace));
  // The longest matching target wins.
  EXPECT_FALSE(enabled("vireth_app_lib::settings::store", Level::warn));
  EXPECT_TRUE(enabled("vireth_app_lib::settings::store", Level::error));
}

}  // namespace
}  // namespace vireth::log

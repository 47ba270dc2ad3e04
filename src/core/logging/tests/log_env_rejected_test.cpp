// Tests of a VIRETH_LOG value that does not parse (set for this executable by its CTest entry).
#include "core/logging/log.h"

#include <gtest/gtest.h>

namespace vireth::log {
namespace {

TEST(LogEnvironmentRejected, TheWholeValueIsIgnoredAndExplained) {
  set_file_level(Level::trace);  // no log file: the console alone decides
  // The valid "warn" piece is ignored too: the console falls back to info.
  EXPECT_TRUE(enabled("vireth_app_lib::audio", Level::info));
  EXPECT_FALSE(enabled("vireth_app_lib::audio", Level::debug));
  const auto problem = env_filter_problem();
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("VIRETH_LOG"), std::string::npos) << *problem;
  EXPECT_NE(problem->find("'warn,info=loud'"), std::string::npos) << *problem;
  EXPECT_NE(problem->find("invalid level 'loud'"), std::string::npos) << *problem;
  EXPECT_NE(problem->find("falls back to info level"), std::string::npos) << *problem;
}

}  // namespace
}  // namespace vireth::log

// The test program's entry: every log record goes to "logs/vireth.log" in the test's home folder,
// where the privacy check reads it after the tests.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/logging/log.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* home = std::getenv("HOME");
  if (home) (void)vireth::log::init({.console = false, .log_dir = std::filesystem::path(home) / "logs",
                                     .level = vireth::log::Level::trace});
  return RUN_ALL_TESTS();
}

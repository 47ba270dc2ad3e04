// Tests of the GIO opener: a folder reaches the default handler named for "inode/directory" in
// the test's own XDG folders (a script that writes what it was given).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux.h"

namespace vireth::platform::linux_impl {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(GioOpener, AFolderReachesTheDefaultHandlerForDirectories) {
  const fs::path home = std::getenv("HOME");
  const fs::path data = home / "opener-data";
  const fs::path config = home / "opener-config";
  const fs::path marker = home / "opened.txt";
  fs::remove_all(data);
  fs::remove_all(config);
  fs::remove(marker);
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  const fs::path script = home / "record-open.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << marker.string() << ".part' && mv '" << marker.string()
                        << ".part' '" << marker.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(data / "applications" / "vireth-test-files.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test Files\nExec=" << script.string()
      << " %u\nMimeType=inode/directory;\nNoDisplay=true\n";
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\ninode/directory=vireth-test-files.desktop\n";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", data.c_str(), 1);

  const fs::path folder = home / "a folder";
  fs::create_directories(folder);
  auto opener = make_gio_opener();
  ASSERT_TRUE(opener->open_path(folder).has_value());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read_all(marker), folder.string());  // a local file URI reaches the handler as its path
}

}  // namespace
}  // namespace vireth::platform::linux_impl

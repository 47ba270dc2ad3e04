// A settings store in a fresh folder under the test's home, with a log capture.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/logging/log.h"
#include "core/settings/store.h"

namespace vireth::settings {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::path(std::getenv("HOME")) / "stores" / info->test_suite_name() / info->name() / "vireth";
    std::filesystem::remove_all(dir);
  }

  StoreContext context() const { return {dir, {"en-GB"}, 4, nullptr}; }

  void write_file(const std::string& text) const {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "settings_store.json") << text;
  }
  void write_record(const wire::Json& settings) const { write_file(wire::Json{{"settings", settings}}.dump()); }

  std::string read_file() const {
    std::ifstream in(dir / "settings_store.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  wire::Json stored() const { return wire::Json::parse(read_file())["settings"]; }

  std::vector<std::filesystem::path> backups() const {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().filename().string().starts_with("settings_store.json.bak-")) found.push_back(e.path());
    }
    return found;
  }

  ino_t inode() const {
    struct stat st{};
    ::stat((dir / "settings_store.json").c_str(), &st);
    return st.st_ino;
  }

  std::filesystem::path dir;
  log::Capture capture;
};

// A stored record of an older release: schema 0, a free-form legacy binding, the old prompt.
wire::Json legacy_record();

}  // namespace vireth::settings

// Tests of the portable marker beside the executable and of the lines it prints.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/sim.h"
#include "core/settings/portable.h"

namespace vireth::settings {
namespace {

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream t;
  t << in.rdbuf();
  return t.str();
}

TEST(PortableMode, MarkerRules) {
  const struct {
    std::optional<std::string> marker;  // none: no marker file
    bool data_folder;
    bool portable;
    std::optional<std::string> marker_after;  // none: unchanged
    std::string note;                         // the line printed before the data folder's, if any
  } cases[] = {
      {"Vireth Portable Mode\nother text", false, true, std::nullopt, ""},
      {"  Vireth Portable Mode  ", true, true, std::nullopt, ""},
      {"Velto Portable Mode", false, true, "Vireth Portable Mode", "[portable] upgraded the pre-rename marker"},
      {"", true, true, "Vireth Portable Mode", "[portable] upgrading legacy empty marker to magic string"},
      {"", false, false, std::nullopt, ""},
      {"vireth portable mode", true, true, "Vireth Portable Mode", "[portable] upgrading legacy empty marker to magic string"},
      {"vireth portable mode", false, false, std::nullopt, ""},
      {std::nullopt, true, false, std::nullopt, ""},
  };
  const auto root = std::filesystem::path(std::getenv("HOME")) / "portable";
  int n = 0;
  for (const auto& c : cases) {
    const auto folder = root / std::to_string(n++);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (c.marker) std::ofstream(folder / "portable") << *c.marker;
    if (c.data_folder) std::filesystem::create_directories(folder / "Data");
    testing::internal::CaptureStderr();
    const auto result = decide_portable_data_dir(folder);
    const auto printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.has_value(), c.portable) << n;
    EXPECT_EQ(printed, (c.note.empty() ? "" : c.note + "\n") +
                           (c.portable ? "[portable] data dir: " + (folder / "Data").string() + "\n" : ""))
        << n;
    if (result) {
      EXPECT_EQ(*result, folder / "Data");
      EXPECT_TRUE(std::filesystem::is_directory(folder / "Data"));
      if (!c.data_folder) {  // created here: private to the user
        EXPECT_EQ(std::filesystem::status(folder / "Data").permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
      }
    } else {
      EXPECT_EQ(std::filesystem::exists(folder / "Data"), c.data_folder);
    }
    if (c.marker) {
      EXPECT_EQ(read(folder / "portable"), c.marker_after.value_or(*c.marker)) << n;
    }
  }
}

}  // namespace
}  // namespace vireth::settings

namespace vireth::settings {
namespace {

TEST(PortableMode, DecidedOnceForTheRunningExecutable) {
  const auto root = std::filesystem::path(std::getenv("HOME")) / "portable-app";
  std::filesystem::remove_all(root);
  platform::SimPlatform sim(platform::sim_state_in(root));
  std::filesystem::create_directories(root / "bin");
  std::ofstream(root / "bin" / "portable") << "Vireth Portable Mode";
  EXPECT_EQ(app_data_dir(sim.platform().paths()), root / "bin" / "Data");
  EXPECT_EQ(app_log_dir(sim.platform().paths()), root / "bin" / "Data" / "logs");
  std::filesystem::remove(root / "bin" / "portable");  // takes effect at the next start only
  EXPECT_EQ(portable_data_dir(sim.platform().paths()), root / "bin" / "Data");
}

}  // namespace
}  // namespace vireth::settings

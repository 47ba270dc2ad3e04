// Tests of private folders and atomic private files.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/private_files/private_files.h"

namespace vireth::files {
namespace {

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(PrivateFiles, FoldersAndFilesAreForTheUserOnly) {
  const auto root = std::filesystem::path(std::getenv("HOME")) / "private";
  std::filesystem::remove_all(root);
  ASSERT_TRUE(write_private_file_atomically(root / "a" / "b" / "f.json", "one").has_value());
  EXPECT_EQ(mode_of(root), 0700u);
  EXPECT_EQ(mode_of(root / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(root / "a" / "b" / "f.json"), 0600u);
  ASSERT_TRUE(write_private_file_atomically(root / "a" / "b" / "f.json", "two").has_value());
  std::ifstream in(root / "a" / "b" / "f.json");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "two");
  std::size_t entries = 0;  // no temporary file is left behind
  for (const auto& e : std::filesystem::directory_iterator(root / "a" / "b")) entries += e.exists() ? 1 : 0;
  EXPECT_EQ(entries, 1u);

  std::filesystem::create_symlink(root / "a" / "target", root / "link");
  EXPECT_FALSE(write_private_file(root / "link", "x").has_value());  // never through a link
  EXPECT_FALSE(std::filesystem::exists(root / "a" / "target"));
  std::ofstream(root / "plain") << "x";
  EXPECT_FALSE(make_private_folder(root / "plain" / "sub").has_value());
  ASSERT_TRUE(touch_private_file(root / "log").has_value());
  EXPECT_EQ(mode_of(root / "log"), 0600u);
}

}  // namespace
}  // namespace vireth::files

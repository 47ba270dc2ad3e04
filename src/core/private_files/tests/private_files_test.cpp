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

// A folder and the folders in it lose the group's and others' access; a link inside is not
// followed, and a file is left as it is.
TEST(PrivateFiles, TighteningClosesAFolderAndTheFoldersInIt) {
  namespace fs = std::filesystem;
  const auto root = fs::path(std::getenv("HOME")) / "tighten";
  fs::remove_all(root);
  fs::create_directories(root / "data" / "models" / "deeper");
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "data" / "link");
  std::ofstream(root / "data" / "file") << "x";
  for (const auto& p : {root / "data", root / "data" / "models", root / "data" / "models" / "deeper", root / "elsewhere"})
    ::chmod(p.c_str(), 0755);
  ::chmod((root / "data" / "file").c_str(), 0644);

  EXPECT_TRUE(tighten_private_folder(root / "data").empty());
  EXPECT_EQ(mode_of(root / "data"), 0700u);
  EXPECT_EQ(mode_of(root / "data" / "models"), 0700u);
  EXPECT_EQ(mode_of(root / "data" / "models" / "deeper"), 0755u) << "only the folders directly inside";
  EXPECT_EQ(mode_of(root / "elsewhere"), 0755u) << "a link inside the folder was followed";
  EXPECT_EQ(mode_of(root / "data" / "file"), 0644u);
  EXPECT_TRUE(tighten_private_folder(root / "missing").empty());
}

}  // namespace
}  // namespace vireth::files

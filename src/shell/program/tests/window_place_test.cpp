// Tests of the main window's kept place: what a kept file gives back, and what it refuses.
#include "shell/program/window_place.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

namespace vireth::shell {
namespace {

namespace fs = std::filesystem;

TEST(WindowPlace, KeptAndReadBack) {
  const fs::path dir = fs::path(::testing::TempDir()) / "window-place";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / kWindowPlaceFile;
  EXPECT_EQ(read_window_place(file), std::nullopt);
  ASSERT_TRUE(write_window_place(file, {200, 150, 900, 700}).has_value());
  EXPECT_EQ(read_window_place(file), (WindowPlace{200, 150, 900, 700}));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(write_window_place(file, {-40, 0, 680, 570}).has_value());
  EXPECT_EQ(read_window_place(file), (WindowPlace{-40, 0, 680, 570}));

  const struct {
    const char* text;
    std::optional<WindowPlace> want;
  } cases[] = {
      {R"({"x":1,"y":2,"width":700,"height":600,"other":true})", WindowPlace{1, 2, 700, 600}},
      {R"({"x":1,"y":2,"width":700})", std::nullopt},
      {R"({"x":1.5,"y":2,"width":700,"height":600})", std::nullopt},
      {R"({"x":"1","y":2,"width":700,"height":600})", std::nullopt},
      {R"({"x":1,"y":2,"width":0,"height":600})", std::nullopt},
      {R"({"x":1,"y":2,"width":700,"height":99999})", std::nullopt},
      {R"({"x":-99999,"y":2,"width":700,"height":600})", std::nullopt},
      {R"({"x":1,"y":2,"width":4294967996,"height":600})", std::nullopt},
      {R"([1,2,700,600])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::trunc) << c.text;
    EXPECT_EQ(read_window_place(file), c.want) << c.text;
  }
}

}  // namespace
}  // namespace vireth::shell

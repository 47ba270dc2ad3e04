// Where the main window stood and how large it was when the program last quit, kept in the data
// folder's "main-window.json" so that the next start opens it there again.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vireth::shell {

inline constexpr const char* kWindowPlaceFile = "main-window.json";

// The frame's top-left corner on the screen and the window's inner size, in points.
struct WindowPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowPlace&) const = default;
};

// The kept place; none when the file is missing, unreadable or holds anything but four whole
// numbers in range (a size of 1 to 16384 points, a corner within 16384 points of the origin).
std::optional<WindowPlace> read_window_place(const std::filesystem::path& file);

// Keeps `place` (a private file, replaced whole).
std::expected<void, std::string> write_window_place(const std::filesystem::path& file, const WindowPlace& place);

}  // namespace vireth::shell

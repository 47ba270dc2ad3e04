// Pictures of windows and the text recognised in them: a window's image by its number in the
// window list, the words text recognition finds in an image (with their boxes), and whether
// capturing the screen needs a permission the user has not given.
// Thread rules: every method may be called from any thread; recognition runs one image at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vireth::platform {

// 8-bit RGBA pixels, rows top to bottom.
struct WindowImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width × height × 4 bytes
  bool operator==(const WindowImage&) const = default;
};

// One recognised piece of text and its box as fractions of the image, y measured from the top.
struct TextObservation {
  std::string text;  // UTF-8
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const TextObservation&) const = default;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // The window's own area as it shows now; none when it cannot be captured (no such window, no
  // X11 display, a Wayland session).
  virtual std::optional<WindowImage> capture_window(std::int64_t window_number) = 0;
  // The pieces recognised in the image, in no particular order; an image without text gives an
  // empty list; none when recognition is not available. `language_correction` lets the
  // recogniser correct words against its dictionary.
  virtual std::optional<std::vector<TextObservation>> recognise_text(const WindowImage& image, bool language_correction) = 0;
  // "granted", "not_granted" or "not_needed" (a system that asks no permission for it).
  virtual std::string permission_status() = 0;
};

}  // namespace vireth::platform

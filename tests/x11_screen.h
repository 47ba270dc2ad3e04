// The X screen as the tests look at it: the whole screen written to a PNG file. Include it after
// the other headers (Xlib defines macros such as None and Status that they use as names).
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/png_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vireth::testing {

inline bool save_screen(Display* x, const std::filesystem::path& file) {
  XWindowAttributes a;
  XGetWindowAttributes(x, DefaultRootWindow(x), &a);
  XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return false;
  platform::TrayImage png;
  png.width = a.width;
  png.height = a.height;
  png.rgba.reserve(static_cast<std::size_t>(a.width) * a.height * 4);
  for (int y = 0; y < a.height; ++y) {
    for (int x0 = 0; x0 < a.width; ++x0) {
      const unsigned long p = XGetPixel(image, x0, y);
      png.rgba.insert(png.rgba.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                       static_cast<std::uint8_t>(p), 255});
    }
  }
  XDestroyImage(image);
  return platform::write_png(file, png).has_value();
}

}  // namespace vireth::testing

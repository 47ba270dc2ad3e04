// The X screen as the tests look at it: a window found by its name (and its size, when shown),
// whether an area shows the overlay's accent, the whole screen written to a PNG file. Include it
// after the other headers (Xlib defines macros such as None and Status that they use as names).
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/png_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string_view>

namespace vireth::testing {

// The first window under `under` (itself included, depth first) whose name is `name` and that
// `also` accepts, or 0.
template <class Also>
inline Window window_named_where(Display* x, Window under, const char* name, const Also& also) {
  char* own = nullptr;
  if (XFetchName(x, under, &own) && own) {
    const bool match = std::string_view(own) == name;
    XFree(own);
    if (match && also(under)) return under;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = window_named_where(x, children[i], name, also);
  if (children) XFree(children);
  return found;
}

// The top-level window whose name is `name`, or 0.
inline Window window_named(Display* x, Window under, const char* name) {
  return window_named_where(x, under, name, [](Window) { return true; });
}

// The viewable top-level window named `name` that is `width` × `height` (several windows of the
// program share its name); 0 when there is none.
inline Window viewable_window(Display* x, Window under, const char* name, int width, int height) {
  XWindowAttributes a{};
  char* own = nullptr;
  if (XFetchName(x, under, &own) && own) {
    const bool match = std::string_view(own) == name;
    XFree(own);
    if (match && XGetWindowAttributes(x, under, &a) && a.map_state == IsViewable && a.width == width && a.height == height)
      return under;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = viewable_window(x, children[i], name, width, height);
  if (children) XFree(children);
  return found;
}

// Whether a screen area shows the overlay's accent (a strong orange), which only its page draws:
// a panel that is blank, white or black has none.
inline bool area_shows_accent(Display* x, int left, int top, int width, int height) {
  XImage* image = XGetImage(x, DefaultRootWindow(x), left, top, width, height, AllPlanes, ZPixmap);
  if (!image) return false;
  bool found = false;
  for (int y = 0; y < height && !found; ++y) {
    for (int x0 = 0; x0 < width && !found; ++x0) {
      const unsigned long p = XGetPixel(image, x0, y);
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      found = r > 200 && g > 40 && g < 140 && b < 90;
    }
  }
  XDestroyImage(image);
  return found;
}


// The screen as a PNG file.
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

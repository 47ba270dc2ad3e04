// The shared Xlib connection helper of the Linux desktop services.
#include "linux/x11_display.h"

#include <X11/Xatom.h>

#include <cstdlib>

namespace vireth::platform::linux_impl {

X11Display::~X11Display() {
  if (display_) XCloseDisplay(display_);
}

std::expected<Display*, std::string> X11Display::get() {
  if (display_) return display_;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (const char* wl = std::getenv("WAYLAND_DISPLAY"); wl && *wl) {
      return std::unexpected("unsupported in a Wayland session without X11: this needs an X11 display");
    }
    return std::unexpected("no X11 display: DISPLAY is not set");
  }
  display_ = XOpenDisplay(name);
  if (!display_) return std::unexpected(std::string("cannot open the X11 display ") + name);
  return display_;
}

std::string window_text_property(Display* d, Window w, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    if (format == 8) out.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return out;
}

}  // namespace vireth::platform::linux_impl

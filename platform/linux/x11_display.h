// One Xlib connection for a desktop service, opened on first use and guarded by its own lock
// (Xlib is used without XInitThreads, so every call on a connection holds that connection's lock).
// An X error on it (a window gone between two requests) does not end the process: the request
// fails as it reports, and the caller goes on.
#pragma once

#include <X11/Xlib.h>

#include <expected>
#include <mutex>
#include <string>

namespace vireth::platform::linux_impl {

class X11Display {
 public:
  X11Display() = default;
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;
  ~X11Display();

  // The open connection; the caller holds mutex(). Fails with the reason when there is none
  // (no DISPLAY, a Wayland session without X, an unreachable server).
  std::expected<Display*, std::string> get();
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  Display* display_ = nullptr;
};

// The text of an X property of a window (UTF8_STRING, STRING or any 8-bit type); empty when absent.
std::string window_text_property(Display* d, Window w, const char* name);

}  // namespace vireth::platform::linux_impl

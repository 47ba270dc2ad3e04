// The shared Xlib connection helper of the Linux desktop services.
#include "linux/x11_display.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vireth::platform::linux_impl {
namespace {

// The connections opened here. A request about another client's window that has gone meanwhile
// (the focused window closed between two reads) fails with an X error; Xlib's own handler ends the
// process at the first one. On these connections an error is harmless: the request's result says
// it failed (a property reads as absent), and the caller goes on. Errors on other connections
// (GDK's, which has a handler of its own) go to the handler that was there before.
std::mutex& open_mutex() {
  static std::mutex m;
  return m;
}
std::vector<Display*>& open_displays() {
  static auto* displays = new std::vector<Display*>();  // lives for the process, as threads using X may
  return *displays;
}
XErrorHandler previous_handler = nullptr;

int on_x_error(Display* d, XErrorEvent* e) {
  {
    std::lock_guard lock(open_mutex());
    const auto& open = open_displays();
    if (std::find(open.begin(), open.end(), d) != open.end()) return 0;
  }
  return previous_handler ? previous_handler(d, e) : 0;
}

void note_open(Display* d) {
  static std::once_flag installed;
  std::call_once(installed, [] { previous_handler = XSetErrorHandler(on_x_error); });
  std::lock_guard lock(open_mutex());
  open_displays().push_back(d);
}

void note_closed(Display* d) {
  std::lock_guard lock(open_mutex());
  auto& open = open_displays();
  // One entry: a display opened meanwhile may have been given the same address.
  if (const auto it = std::find(open.begin(), open.end(), d); it != open.end()) open.erase(it);
}

// Wakes an event loop sleeping in wait_for_events (an eventfd; none when negative).
void wake(int fd) {
  if (fd < 0) return;
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

}  // namespace

void X11Lock::unlock() {
  mutex_.unlock();
  wake(wake_fd_.load(std::memory_order_acquire));
}

X11Display::~X11Display() {
  if (const int fd = lock_.wake_fd_.exchange(-1); fd >= 0) ::close(fd);
  if (!display_) return;
  XCloseDisplay(display_);
  note_closed(display_);
}

void X11Display::wait_for_events(std::stop_token stop) {
  int waker = lock_.wake_fd_.load(std::memory_order_acquire);
  if (waker < 0) {
    // The first sleep: from now on a release of the lock wakes the loop, but what another thread
    // read before it could not; the loop reads once more first.
    waker = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (waker >= 0) {
      lock_.wake_fd_.store(waker, std::memory_order_release);
      return;
    }
  }
  std::stop_callback on_stop(stop, [waker] { wake(waker); });
  if (stop.stop_requested()) return;
  pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {waker, POLLIN, 0}};
  // Without a wake-up (no descriptor left), the loop looks again every 50 ms.
  if (::poll(fds, waker >= 0 ? 2 : 1, waker >= 0 ? -1 : 50) > 0 && (fds[1].revents & POLLIN)) {
    std::uint64_t count = 0;
    (void)!::read(waker, &count, sizeof count);
  }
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
  note_open(display_);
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

// One Xlib connection for a desktop service, opened on first use and guarded by its own lock
// (Xlib is used without XInitThreads, so every call on a connection holds that connection's lock).
// An X error on it (a window gone between two requests) does not end the process: the request
// fails as it reports, and the caller goes on.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <expected>
#include <mutex>
#include <stop_token>
#include <string>

namespace vireth::platform::linux_impl {

// A connection's lock. A thread that sleeps on the connection's socket between its reads (its
// event loop, in X11Display::wait_for_events) would not see the events another thread's round
// trip has read into Xlib's queue meanwhile: every release of this lock wakes that thread.
class X11Lock {
 public:
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock();

 private:
  friend class X11Display;
  std::mutex mutex_;
  std::atomic<int> wake_fd_{-1};  // the event loop's wake-up, once it has slept
};

class X11Display {
 public:
  X11Display() = default;
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;
  ~X11Display();

  // The open connection; the caller holds mutex(). Fails with the reason when there is none
  // (no DISPLAY, a Wayland session without X, an unreachable server).
  std::expected<Display*, std::string> get();
  X11Lock& mutex() { return lock_; }

  // For the connection's one event loop. Its own hold of the lock, whose release wakes nobody:
  std::mutex& loop_mutex() { return lock_.mutex_; }
  // and its sleep, without the lock, once it has read everything queued: until the connection
  // has something to read, another thread has let the connection go, or `stop` is requested.
  // The connection must be open.
  void wait_for_events(std::stop_token stop);

 private:
  X11Lock lock_;
  Display* display_ = nullptr;
};

// The text of an X property of a window (UTF8_STRING, STRING or any 8-bit type); empty when absent.
std::string window_text_property(Display* d, Window w, const char* name);

}  // namespace vireth::platform::linux_impl

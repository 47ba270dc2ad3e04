// The X11 key listener: passive key grabs on the root window (each combination also with the
// Caps Lock and Num Lock variants, so that a lit lock key does not disable it) delivered by a
// thread of its own, and the raw-event watch of key_watch.cpp. A grab another client holds comes
// back from the server as BadAccess and is reported as taken.
#include <X11/XKBlib.h>
#include <X11/Xproto.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "linux/key_symbols.h"
#include "linux/key_watch.h"
#include "linux/x11_display.h"

namespace vireth::platform::linux_impl {
namespace {

constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kChordMask = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

// Xlib reports request errors through one process-wide handler, and the other desktop services
// use connections of their own on their own threads: while a grab is checked, this one records a
// BadAccess to the grab's own requests (its connection, serials from `g_first_serial` on) and
// hands every other error to the handler it stands in for.
std::mutex g_error_mutex;
std::atomic<Display*> g_grab_display{nullptr};
std::atomic<unsigned long> g_first_serial{0};
std::atomic<XErrorHandler> g_previous_handler{nullptr};
std::atomic<bool> g_access_denied{false};
int record_error(Display* d, XErrorEvent* e) {
  if (d != g_grab_display || e->serial < g_first_serial) {
    const XErrorHandler previous = g_previous_handler;
    return previous ? previous(d, e) : 0;
  }
  if (e->error_code == BadAccess && e->request_code == X_GrabKey) g_access_denied = true;
  return 0;
}

unsigned x_mask_of(std::uint32_t m) {
  unsigned mask = 0;
  if (m & 0x84) mask |= ControlMask;
  if (m & 0x42) mask |= ShiftMask;
  if (m & 0x108) mask |= Mod1Mask;
  if (m & 0x21) mask |= Mod4Mask;
  return mask;
}

class X11KeyListener final : public KeyListener {
 public:
  ~X11KeyListener() override {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

  bool input_trusted() const override {
    std::lock_guard lock(x_.mutex());
    return x_.get().has_value();
  }

  std::expected<std::unique_ptr<KeyWatch>, std::string> watch(
      std::function<void(const RawKeyEvent&)> sink) override {
    return start_raw_key_watch(std::move(sink));
  }

  KeyListenStatus grab(KeyChord chord, std::function<void(ChordState)> handler) override {
    if (chord.modifiers & 0x10) return std::unexpected(std::string("the fn key cannot be grabbed on X11"));
    const KeySym sym = linux_impl::keysym_of_key(chord.key);
    if (sym == 0) return std::unexpected(std::string("this key cannot be grabbed on X11"));
    std::lock_guard lock(x_.mutex());
    auto d = x_.get();
    if (!d) return std::unexpected(d.error());
    const KeyCode code = XKeysymToKeycode(*d, sym);
    if (code == 0) return std::unexpected(std::string("the keyboard layout has no key for this combination"));
    const unsigned mask = x_mask_of(chord.modifiers);
    for (const auto& g : grabs_) {
      if (g.code == code && g.mask == mask) return std::unexpected(std::string(kChordTaken));
    }
    {
      std::lock_guard errors(g_error_mutex);
      XSync(*d, False);
      g_access_denied = false;
      g_grab_display = *d;
      g_first_serial = NextRequest(*d);
      g_previous_handler = XSetErrorHandler(record_error);
      const Window root = DefaultRootWindow(*d);
      for (unsigned lock_bits : kLockVariants) {
        XGrabKey(*d, code, mask | lock_bits, root, False, GrabModeAsync, GrabModeAsync);
      }
      XSync(*d, False);
      const bool denied = g_access_denied.exchange(false);
      if (denied) {
        for (unsigned lock_bits : kLockVariants) XUngrabKey(*d, code, mask | lock_bits, root);
        XSync(*d, False);
      }
      XSetErrorHandler(g_previous_handler);
      g_grab_display = nullptr;
      if (denied) return std::unexpected(std::string(kChordTaken));
    }
    grabs_.push_back(Grab{chord, code, mask, std::move(handler), false});
    if (!thread_.joinable()) {
      XkbSetDetectableAutoRepeat(*d, True, nullptr);
      fd_ = ConnectionNumber(*d);
      thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    return {};
  }

  KeyListenStatus ungrab(KeyChord chord) override {
    std::lock_guard lock(x_.mutex());
    for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
      if (!(it->chord.key == chord.key && it->mask == x_mask_of(chord.modifiers))) continue;
      Display* d = *x_.get();
      for (unsigned lock_bits : kLockVariants) XUngrabKey(d, it->code, it->mask | lock_bits, DefaultRootWindow(d));
      XSync(d, False);
      grabs_.erase(it);
      return {};
    }
    return std::unexpected(std::string("the combination is not grabbed"));
  }

  // The raw-event record: a watch started on the first question answers from the first key or
  // button press it sees.
  std::optional<double> seconds_since_last_input() const override {
    std::lock_guard lock(input_mutex_);
    if (!input_watch_) {
      auto w = start_raw_key_watch([this](const RawKeyEvent& e) {
        if (e.kind == 0 && e.pressed) last_input_ns_.store(steady_ns(), std::memory_order_release);
      });
      if (!w) return std::nullopt;
      input_watch_ = std::move(*w);
    }
    const auto last = last_input_ns_.load(std::memory_order_acquire);
    if (last == 0) return std::nullopt;
    return static_cast<double>(steady_ns() - last) / 1e9;
  }

  bool grabbed(KeyChord chord) const override {
    std::lock_guard lock(x_.mutex());
    for (const auto& g : grabs_) {
      if (g.chord.key == chord.key && g.mask == x_mask_of(chord.modifiers)) return true;
    }
    return false;
  }

 private:
  static std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  struct Grab {
    KeyChord chord;
    KeyCode code;
    unsigned mask;
    std::function<void(ChordState)> handler;
    bool held;
  };

  void run(std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::vector<std::pair<std::function<void(ChordState)>, ChordState>> calls;
      {
        std::lock_guard lock(x_.mutex());
        Display* d = *x_.get();
        while (XPending(d)) {
          XEvent ev;
          XNextEvent(d, &ev);
          if (ev.type != KeyPress && ev.type != KeyRelease) continue;
          const bool press = ev.type == KeyPress;
          for (auto& g : grabs_) {
            if (g.code != ev.xkey.keycode) continue;
            if (press && !g.held && (ev.xkey.state & kChordMask) == g.mask) {
              g.held = true;
              calls.emplace_back(g.handler, ChordState::Pressed);
            } else if (!press && g.held) {
              g.held = false;
              calls.emplace_back(g.handler, ChordState::Released);
            }
          }
        }
      }
      for (const auto& [handler, state] : calls) handler(state);
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 50);
    }
  }

  mutable X11Display x_;
  std::vector<Grab> grabs_;  // under x_.mutex()
  int fd_ = -1;
  std::jthread thread_;
  mutable std::mutex input_mutex_;
  mutable std::atomic<std::int64_t> last_input_ns_{0};
  mutable std::unique_ptr<KeyWatch> input_watch_;  // last: stopped before the record it writes
};

}  // namespace

std::unique_ptr<KeyListener> make_x11_key_listener() { return std::make_unique<X11KeyListener>(); }

}  // namespace vireth::platform::linux_impl

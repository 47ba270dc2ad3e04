// The X11 key listener: passive key grabs on the root window (each combination also with the
// Caps Lock and Num Lock variants, so that a lit lock key does not disable it) delivered by a
// thread of its own, and the raw-event watch of key_watch.cpp. A grab another client holds comes
// back from the server as BadAccess and is reported as taken. The user's last input is the last
// key or mouse-button press the raw-event watch saw, from the first grab on; a press of a grabbed
// combination reaches no application and is not counted.
#include <X11/XKBlib.h>
#include <X11/Xproto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
    // The input record covers the time since the program began to take its shortcuts.
    {
      std::lock_guard input(input_mutex_);
      (void)start_input_watch();
    }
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
    grabs_.push_back(Grab{chord, code, mask, std::move(handler), false, ++last_grab_id_});
    {
      std::lock_guard shortcuts(shortcut_mutex_);
      shortcut_keys_.emplace_back(chord.key, mask);
    }
    if (!thread_.joinable()) {
      XkbSetDetectableAutoRepeat(*d, True, nullptr);
      thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    return {};
  }

  // Once the grab is gone, waits for a call of its handler that is running to return, unless
  // the caller is that call (a handler that ungrabs on the listener's own thread).
  KeyListenStatus ungrab(KeyChord chord) override {
    std::uint64_t id = 0;
    bool on_listener_thread = false;
    {
      std::lock_guard lock(x_.mutex());
      const auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) {
        return g.chord.key == chord.key && g.mask == x_mask_of(chord.modifiers);
      });
      if (it == grabs_.end()) return std::unexpected(std::string("the combination is not grabbed"));
      Display* d = *x_.get();
      for (unsigned lock_bits : kLockVariants) XUngrabKey(d, it->code, it->mask | lock_bits, DefaultRootWindow(d));
      XSync(d, False);
      {
        std::lock_guard shortcuts(shortcut_mutex_);
        const auto key = std::find(shortcut_keys_.begin(), shortcut_keys_.end(), std::pair{it->chord.key, it->mask});
        if (key != shortcut_keys_.end()) shortcut_keys_.erase(key);
      }
      id = it->id;
      grabs_.erase(it);
      on_listener_thread = thread_.get_id() == std::this_thread::get_id();
    }
    if (!on_listener_thread) {
      std::unique_lock calls(call_mutex_);
      call_done_.wait(calls, [&] { return calling_ != id; });
    }
    return {};
  }

  // The raw-event record. With no press seen since the watch began, the input is as old as the
  // watch; a watch that only this question starts cannot tell.
  std::optional<double> seconds_since_last_input() const override {
    std::lock_guard lock(input_mutex_);
    const bool running = input_watch_ != nullptr;
    if (!start_input_watch()) return std::nullopt;
    auto last = last_input_ns_.load(std::memory_order_acquire);
    if (last == 0) {
      if (!running) return std::nullopt;
      last = input_watch_started_ns_;
    }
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
    std::uint64_t id;  // unique for the listener's life
  };

  // Starts the raw-event watch of the user's input once; the caller holds input_mutex_. False
  // when it cannot run.
  bool start_input_watch() const {
    if (input_watch_) return true;
    auto w = start_raw_key_watch(
        [this](const RawKeyEvent& e) {
          if (e.kind == 0 && e.pressed && !shortcut_press(e)) last_input_ns_.store(steady_ns(), std::memory_order_release);
        },
        true);
    if (!w) return false;
    input_watch_ = std::move(*w);
    input_watch_started_ns_ = steady_ns();
    return true;
  }

  // Whether a key press is that of a grabbed combination (with any side of its modifiers).
  bool shortcut_press(const RawKeyEvent& e) const {
    std::lock_guard lock(shortcut_mutex_);
    const unsigned held = x_mask_of(e.modifiers);
    return std::any_of(shortcut_keys_.begin(), shortcut_keys_.end(),
                       [&](const auto& k) { return k.first == e.key && k.second == held; });
  }

  // Calls the handler of grab `id` if the grab is still there, outside the connection's lock;
  // an ungrab meanwhile waits for the call to return.
  void call(std::uint64_t id, ChordState state) {
    std::function<void(ChordState)> handler;
    {
      std::lock_guard lock(x_.loop_mutex());
      const auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.id == id; });
      if (it == grabs_.end()) return;
      handler = it->handler;
      std::lock_guard calls(call_mutex_);
      calling_ = id;
    }
    handler(state);
    handler = nullptr;  // what it holds goes before the ungrab that waits returns
    {
      std::lock_guard calls(call_mutex_);
      calling_ = 0;
    }
    call_done_.notify_all();
  }

  void run(std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::vector<std::pair<std::uint64_t, ChordState>> calls;
      {
        std::lock_guard lock(x_.loop_mutex());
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
              calls.emplace_back(g.id, ChordState::Pressed);
            } else if (!press && g.held) {
              g.held = false;
              calls.emplace_back(g.id, ChordState::Released);
            }
          }
        }
      }
      for (const auto& [id, state] : calls) call(id, state);
      x_.wait_for_events(stop);
    }
  }

  mutable X11Display x_;
  std::vector<Grab> grabs_;  // under x_.mutex()
  std::uint64_t last_grab_id_ = 0;  // under x_.mutex()
  std::mutex call_mutex_;
  std::condition_variable call_done_;
  std::uint64_t calling_ = 0;  // the grab whose handler runs now (0: none), under call_mutex_
  std::jthread thread_;
  mutable std::mutex shortcut_mutex_;
  std::vector<std::pair<std::uint8_t, unsigned>> shortcut_keys_;  // key and mask of each grab, under shortcut_mutex_
  mutable std::mutex input_mutex_;
  mutable std::atomic<std::int64_t> last_input_ns_{0};
  mutable std::int64_t input_watch_started_ns_ = 0;  // under input_mutex_
  mutable std::unique_ptr<KeyWatch> input_watch_;  // last: stopped before the record it writes
};

}  // namespace

std::unique_ptr<KeyListener> make_x11_key_listener() { return std::make_unique<X11KeyListener>(); }

}  // namespace vireth::platform::linux_impl

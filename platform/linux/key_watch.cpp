// XInput2 raw key and button events on the root window, turned into the listener's changes with
// the held modifiers tracked side by side. Raw events are seen whatever window has the focus and
// whoever grabs the keyboard, which push-to-talk release and modifier-only combinations need.
#include "linux/key_watch.h"

#include <X11/extensions/XInput2.h>

#include <thread>

#include "linux/key_symbols.h"
#include "linux/x11_display.h"

namespace vireth::platform::linux_impl {
namespace {

class RawKeyWatch final : public KeyWatch {
 public:
  RawKeyWatch(std::function<void(const RawKeyEvent&)> sink, bool plain_clicks)
      : sink_(std::move(sink)), plain_clicks_(plain_clicks) {}
  ~RawKeyWatch() override {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

  std::expected<void, std::string> start() {
    std::lock_guard lock(x_.mutex());
    auto d = x_.get();
    if (!d) return std::unexpected(d.error());
    int event = 0, error = 0;
    if (!XQueryExtension(*d, "XInputExtension", &opcode_, &event, &error)) {
      return std::unexpected(std::string("the X server has no XInput extension"));
    }
    int major = 2, minor = 2;
    if (XIQueryVersion(*d, &major, &minor) != Success) {
      return std::unexpected(std::string("the X server lacks XInput 2.2"));
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(*d, DefaultRootWindow(*d), &mask, 1);
    XSync(*d, False);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    return {};
  }

 private:
  void run(std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::vector<RawKeyEvent> changes;
      {
        std::lock_guard lock(x_.loop_mutex());
        Display* d = *x_.get();
        while (XPending(d)) {
          XEvent ev;
          XNextEvent(d, &ev);
          if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != opcode_) continue;
          if (!XGetEventData(d, &ev.xcookie)) continue;
          if (auto change = translate(d, ev.xcookie.evtype, *static_cast<XIRawEvent*>(ev.xcookie.data))) {
            changes.push_back(*change);
          }
          XFreeEventData(d, &ev.xcookie);
        }
      }
      for (const auto& c : changes) sink_(c);
      x_.wait_for_events(stop);
    }
  }

  std::optional<RawKeyEvent> translate(Display* d, int type, const XIRawEvent& raw) {
    const unsigned detail = static_cast<unsigned>(raw.detail);
    if (type == XI_RawButtonPress || type == XI_RawButtonRelease) {
      const auto key = key_of_button(detail);
      if (!key) return std::nullopt;
      if ((*key == 109 || *key == 110) && held_ == 0 && !plain_clicks_) return std::nullopt;
      return RawKeyEvent{0, 0, held_, type == XI_RawButtonPress, *key};
    }
    const bool pressed = type == XI_RawKeyPress;
    if (const auto bit = modifier_of_keycode(d, detail)) {
      if (pressed && (held_ & *bit)) return std::nullopt;  // a held modifier repeating
      held_ = pressed ? (held_ | *bit) : (held_ & ~*bit);
      return RawKeyEvent{1, *bit, held_, pressed, 114};
    }
    const auto key = key_of_keycode(d, detail);
    if (!key) return std::nullopt;
    return RawKeyEvent{0, 0, held_, pressed, *key};
  }

  std::function<void(const RawKeyEvent&)> sink_;
  const bool plain_clicks_;
  X11Display x_;
  int opcode_ = 0;
  std::uint32_t held_ = 0;  // only the watch thread changes it after start()
  std::jthread thread_;     // last: stopped before the members it uses go
};

}  // namespace

std::expected<std::unique_ptr<KeyWatch>, std::string> start_raw_key_watch(
    std::function<void(const RawKeyEvent&)> sink, bool plain_clicks) {
  auto watch = std::make_unique<RawKeyWatch>(std::move(sink), plain_clicks);
  if (auto started = watch->start(); !started) return std::unexpected(started.error());
  return watch;
}

}  // namespace vireth::platform::linux_impl

// The X11 key listener under an Xvfb of the test's own: a grabbed combination pressed through
// XTest reaches its handler as a press and a release, a combination another X client holds is
// reported as taken, the user's last input leaves the grabbed combinations out, and the raw-event
// watch sees keys and modifiers side by side. An ungrab waits for a running call of the grab's
// handler, except from within a handler.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux.h"
#include "x11_session.h"

namespace vireth {
namespace {

using namespace std::chrono_literals;

// Another X client: presses keys through XTest and holds grabs of its own.
class OtherClient {
 public:
  OtherClient() : d_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, sym), down, CurrentTime);
    XSync(d_, False);
  }
  void click(unsigned button) {
    XTestFakeButtonEvent(d_, button, True, CurrentTime);
    XTestFakeButtonEvent(d_, button, False, CurrentTime);
    XSync(d_, False);
  }
  void grab(KeySym sym, unsigned mask) {
    XGrabKey(d_, XKeysymToKeycode(d_, sym), mask, DefaultRootWindow(d_), False, GrabModeAsync, GrabModeAsync);
    XSync(d_, False);
  }

 private:
  Display* d_;
};

template <class T>
class Recorder {
 public:
  void add(T value) {
    std::lock_guard lock(mutex_);
    items_.push_back(value);
  }
  // The items once at least `n` arrived (waiting at most two seconds).
  std::vector<T> wait_for(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        if (items_.size() >= n) return items_;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  std::mutex mutex_;
  std::vector<T> items_;
};

class KeyListenerX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session_ = new testing::X11Session(); }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  void SetUp() override {
    VIRETH_REQUIRE_X11_SESSION(*session_);
    platform_ = platform::make_linux_platform();
  }
  platform::KeyListener& keys() { return platform_->key_listener(); }

  static testing::X11Session* session_;
  std::unique_ptr<platform::Platform> platform_;
};
testing::X11Session* KeyListenerX11Test::session_ = nullptr;

constexpr std::uint32_t kOpt = 0x108, kCtrl = 0x84;
constexpr std::uint8_t kSpace = 56, kK = 10, kJ = 9;

TEST_F(KeyListenerX11Test, GrabbedChordPressAndRelease) {
  ASSERT_TRUE(keys().input_trusted());
  Recorder<platform::ChordState> got;
  ASSERT_TRUE(keys().grab({kOpt, kSpace}, [&](platform::ChordState s) { got.add(s); }));
  EXPECT_TRUE(keys().grabbed({kOpt, kSpace}));
  EXPECT_EQ(keys().grab({kOpt, kSpace}, [](platform::ChordState) {}).error(), platform::kChordTaken);
  OtherClient xtest;
  ASSERT_TRUE(xtest.ok());
  xtest.key(XK_Alt_L, true);
  xtest.key(XK_space, true);
  xtest.key(XK_space, true);  // a repeat is no second press
  std::this_thread::sleep_for(100ms);
  xtest.key(XK_space, false);
  xtest.key(XK_Alt_L, false);
  EXPECT_EQ(got.wait_for(2), (std::vector{platform::ChordState::Pressed, platform::ChordState::Released}));
  // Space without Option is not the combination.
  xtest.key(XK_space, true);
  xtest.key(XK_space, false);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(got.wait_for(3).size(), 2u);
  ASSERT_TRUE(keys().ungrab({kOpt, kSpace}));
  EXPECT_FALSE(keys().grabbed({kOpt, kSpace}));
  EXPECT_FALSE(keys().ungrab({kOpt, kSpace}));
}

TEST_F(KeyListenerX11Test, ChordHeldByAnotherClientIsTaken) {
  OtherClient other;
  ASSERT_TRUE(other.ok());
  other.grab(XK_k, ControlMask);
  const auto taken = keys().grab({kCtrl, kK}, [](platform::ChordState) {});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), platform::kChordTaken);
  EXPECT_FALSE(keys().grabbed({kCtrl, kK}));
  // The same key with another modifier is free.
  EXPECT_TRUE(keys().grab({kOpt, kK}, [](platform::ChordState) {}));
}

// The user's last input: from the first grab on, the last key or button press that was not a
// grabbed combination (a shortcut of the listener's reaches no application).
TEST_F(KeyListenerX11Test, UserInputLeavesOutTheGrabbedShortcuts) {
  ASSERT_TRUE(keys().grab({kOpt, kSpace}, [](platform::ChordState) {}));
  std::this_thread::sleep_for(300ms);
  const auto since = [&] { return keys().seconds_since_last_input().value_or(-1.0); };
  EXPECT_GE(since(), 0.25);  // nothing pressed: as old as the watch
  OtherClient xtest;
  ASSERT_TRUE(xtest.ok());
  xtest.key(XK_Alt_L, true);
  xtest.key(XK_space, true);
  xtest.key(XK_space, false);
  xtest.key(XK_Alt_L, false);
  std::this_thread::sleep_for(300ms);
  EXPECT_GE(since(), 0.5);  // the shortcut is no input of the user's
  xtest.key(XK_j, true);
  xtest.key(XK_j, false);
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(since(), 0.5);
  std::this_thread::sleep_for(500ms);
  EXPECT_GE(since(), 0.7);
  xtest.click(1);
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(since(), 0.5);
}

TEST_F(KeyListenerX11Test, WatchSeesKeysAndModifiers) {
  Recorder<platform::RawKeyEvent> got;
  auto watch = keys().watch([&](const platform::RawKeyEvent& e) { got.add(e); });
  ASSERT_TRUE(watch) << watch.error();
  std::this_thread::sleep_for(100ms);
  OtherClient xtest;
  xtest.key(XK_Control_R, true);
  xtest.key(XK_j, true);
  xtest.key(XK_j, false);
  xtest.key(XK_Control_R, false);
  const auto events = got.wait_for(4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], (platform::RawKeyEvent{1, 0x80, 0x80, true, 114}));
  EXPECT_EQ(events[1], (platform::RawKeyEvent{0, 0, 0x80, true, kJ}));
  EXPECT_EQ(events[2], (platform::RawKeyEvent{0, 0, 0x80, false, kJ}));
  EXPECT_EQ(events[3], (platform::RawKeyEvent{1, 0x80, 0, false, 114}));
}

// A grab's handler that, once pressed, holds the listener's thread until the test lets it go.
struct BlockedHandler {
  std::atomic<int> calls{0};
  std::atomic<bool> entered{false}, returned{false};
  std::latch release{1};
  void operator()(platform::ChordState s) {
    if (s != platform::ChordState::Pressed) return;
    ++calls;
    entered = true;
    release.wait();
    std::this_thread::sleep_for(20ms);  // still running: the waiter must not return yet
    returned = true;
  }
  bool wait_entered() {
    for (int i = 0; i < 200 && !entered; ++i) std::this_thread::sleep_for(10ms);
    return entered;
  }
};

TEST_F(KeyListenerX11Test, UngrabWaitsForTheRunningHandlerAndNoCallFollows) {
  BlockedHandler handler;
  ASSERT_TRUE(keys().grab({kCtrl, kJ}, std::ref(handler)));
  OtherClient xtest;
  ASSERT_TRUE(xtest.ok());
  xtest.key(XK_Control_L, true);
  xtest.key(XK_j, true);
  ASSERT_TRUE(handler.wait_entered());
  auto ungrabbed = std::async(std::launch::async, [&] {
    const bool ok = keys().ungrab({kCtrl, kJ}).has_value();
    return std::pair{ok, handler.returned.load()};
  });
  EXPECT_EQ(ungrabbed.wait_for(200ms), std::future_status::timeout) << "the ungrab did not wait for the handler";
  handler.release.count_down();
  const auto [ok, handler_had_returned] = ungrabbed.get();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(handler_had_returned);
  xtest.key(XK_j, false);
  xtest.key(XK_j, true);  // no grab any more: no second call
  xtest.key(XK_j, false);
  xtest.key(XK_Control_L, false);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(handler.calls, 1);
  EXPECT_FALSE(keys().grabbed({kCtrl, kJ}));
}

TEST_F(KeyListenerX11Test, HandlerUngrabsItsOwnCombination) {
  std::promise<bool> ungrabbed;
  std::atomic<int> calls{0};
  ASSERT_TRUE(keys().grab({kCtrl, kK}, [&](platform::ChordState s) {
    if (s != platform::ChordState::Pressed || calls++ > 0) return;
    ungrabbed.set_value(keys().ungrab({kCtrl, kK}).has_value());
  }));
  OtherClient xtest;
  ASSERT_TRUE(xtest.ok());
  xtest.key(XK_Control_L, true);
  xtest.key(XK_k, true);
  xtest.key(XK_k, false);
  xtest.key(XK_Control_L, false);
  auto done = ungrabbed.get_future();
  ASSERT_EQ(done.wait_for(3s), std::future_status::ready) << "the handler's own ungrab did not return";
  EXPECT_TRUE(done.get());
  EXPECT_FALSE(keys().grabbed({kCtrl, kK}));
}

}  // namespace
}  // namespace vireth

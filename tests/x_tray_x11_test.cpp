// The status item on a desktop with no StatusNotifier host, with the real program under an Xvfb
// and session bus of the test's own: where an X tray runs (the test's own, which docks icons as a
// panel's tray does), the icon docks in it showing the idle picture, a right click opens its menu
// and the menu's Quit ends the program; where none runs either, the program says once that the
// icon is not shown, and runs on.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/settings/app_settings.h"
#include "core/settings/store.h"
#include "platform/linux.h"
#include "test_fixtures.h"
#include "vireth_child.h"
#include "x11_session.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "x11_screen.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An X tray of the test's own, on a thread and display connection of its own: it owns the
// screen's system tray selection, tells the clients so, and docks each icon that asks,
// reparented into its white strip at the top right of the screen, 24 pixels square.
class XTrayHost {
 public:
  static constexpr int kLeft = 800, kTop = 0, kIconSize = 24;

  XTrayHost() {
    // An icon may go before it is docked (the toolkit makes its window anew for another visual):
    // its errors are no failures, here as in a panel's tray.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    x_ = XOpenDisplay(nullptr);
    if (!x_) return;
    const int screen = DefaultScreen(x_);
    const Window root = RootWindow(x_, screen);
    strip_ = XCreateSimpleWindow(x_, root, kLeft, kTop, 200, kIconSize, 0, 0, WhitePixel(x_, screen));
    XSetWindowAttributes above{};
    above.override_redirect = True;
    XChangeWindowAttributes(x_, strip_, CWOverrideRedirect, &above);
    XMapWindow(x_, strip_);
    const Atom selection = XInternAtom(x_, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
    opcode_ = XInternAtom(x_, "_NET_SYSTEM_TRAY_OPCODE", False);
    xembed_ = XInternAtom(x_, "_XEMBED", False);
    XSetSelectionOwner(x_, selection, strip_, CurrentTime);
    if (XGetSelectionOwner(x_, selection) != strip_) return;
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(x_, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(strip_);
    XSendEvent(x_, root, False, StructureNotifyMask, &manager);
    XSync(x_, False);
    owned_ = true;
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~XTrayHost() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
    if (x_) XCloseDisplay(x_);
  }
  XTrayHost(const XTrayHost&) = delete;
  XTrayHost& operator=(const XTrayHost&) = delete;

  bool owned() const { return owned_; }
  // The icon docked last, waiting at most `limit` for one; 0 when none came.
  Window wait_docked(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return docked_ != 0; });
    return docked_;
  }

 private:
  void serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      while (XPending(x_) > 0) {
        XEvent e;
        XNextEvent(x_, &e);
        // SYSTEM_TRAY_REQUEST_DOCK (0), the icon's window third.
        if (e.type != ClientMessage || e.xclient.message_type != opcode_ || e.xclient.data.l[1] != 0) continue;
        dock(static_cast<Window>(e.xclient.data.l[2]));
      }
      pollfd connection{ConnectionNumber(x_), POLLIN, 0};
      poll(&connection, 1, 50);
    }
  }

  void dock(Window icon) {
    std::lock_guard lock(mutex_);
    XReparentWindow(x_, icon, strip_, 0, 0);
    XResizeWindow(x_, icon, kIconSize, kIconSize);
    XMapRaised(x_, icon);
    // XEMBED_EMBEDDED_NOTIFY (0), with the embedder and the protocol's version.
    XEvent notify{};
    notify.xclient.type = ClientMessage;
    notify.xclient.window = icon;
    notify.xclient.message_type = xembed_;
    notify.xclient.format = 32;
    notify.xclient.data.l[0] = CurrentTime;
    notify.xclient.data.l[3] = static_cast<long>(strip_);
    XSendEvent(x_, icon, False, NoEventMask, &notify);
    XSync(x_, False);
    docked_ = icon;
    changed_.notify_all();
  }

  Display* x_ = nullptr;
  Window strip_ = 0;
  Atom opcode_ = 0, xembed_ = 0;
  bool owned_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  Window docked_ = 0;
  std::jthread thread_;
};

class XTray : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireth-xt-XXXXXX";  // short: the instance socket lives inside
    ASSERT_TRUE(mkdtemp(pattern));
    home_ = pattern;
    testing::use_own_home(home_);
    setenv("VIRETH_LOG", "debug", 1);
    session_ = std::make_unique<testing::X11Session>();
    VIRETH_REQUIRE_X11_SESSION(*session_);
    settings::SettingsStore store(settings::StoreContext{
        data(), {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
    ASSERT_TRUE(store.load_settings_at_start().has_value());
    ASSERT_TRUE(store.update_settings([](settings::AppSettings& s) {
      s.first_run_step = settings::FirstRunStep::Done;
      s.audio_feedback = false;
      return true;
    }));
  }
  void TearDown() override {
    vireth_.stop();
    session_.reset();
    unsetenv("VIRETH_LOG");
    std::error_code ignored;
    if (HasFailure()) std::printf("kept for a look: %s\n", home_.c_str());
    else if (!home_.empty()) fs::remove_all(home_, ignored);
  }

  fs::path data() const { return home_ / "data" / "vireth"; }
  fs::path output_file() const { return home_ / "vireth.out"; }
  std::string output() const { return testing::read_whole_file(output_file()); }
  std::size_t times_said(std::string_view text) const {
    const auto out = output();
    std::size_t n = 0;
    for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  }
  bool wait_for_output(std::string_view text, std::chrono::seconds limit) const {
    return testing::wait_for_text(output_file(), text, 0, limit).has_value();
  }
  void start_vireth() {
    ASSERT_TRUE(vireth_.start({test_fixtures::built_program("vireth"), "--start-hidden"}, false, output_file().string()));
  }

  fs::path home_;
  std::unique_ptr<testing::X11Session> session_;
  testing::Vireth vireth_;
};

// How many pixels of `window` have the colour 0xRRGGBB.
int pixels_of(Display* x, Window window, unsigned long colour) {
  XWindowAttributes at{};
  if (!XGetWindowAttributes(x, window, &at) || at.map_state != IsViewable) return 0;
  XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(at.width), static_cast<unsigned>(at.height), AllPlanes, ZPixmap);
  if (!image) return 0;
  int n = 0;
  for (int row = 0; row < at.height; ++row)
    for (int column = 0; column < at.width; ++column) n += (XGetPixel(image, column, row) & 0xffffff) == colour;
  XDestroyImage(image);
  return n;
}

// The viewable windows directly under the root that bypass the window manager (menus do).
std::vector<Window> popups(Display* x) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<Window> found;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes at{};
    if (XGetWindowAttributes(x, children[i], &at) && at.map_state == IsViewable && at.override_redirect) found.push_back(children[i]);
  }
  if (children) XFree(children);
  return found;
}

constexpr const char* kShownInXTray = "Tray icon: no StatusNotifier host answers; shown in the X tray";
constexpr const char* kNotShown = "Tray icon not shown: no StatusNotifier host answers and no X tray takes the icon";

TEST_F(XTray, WithoutAStatusNotifierHostTheIconDocksInTheXTrayAndItsMenuQuits) {
  XTrayHost tray;
  ASSERT_TRUE(tray.owned()) << "the test's X tray did not get the tray selection";
  start_vireth();
  ASSERT_NE(tray.wait_docked(60s), 0u) << "no icon asked the X tray to dock it; vireth's output:\n" << output();
  EXPECT_TRUE(wait_for_output(kShownInXTray, 20s)) << output();
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  // The idle picture (the dark artwork on Xvfb's light theme) is drawn in the icon: its
  // microphone's colour, which neither the strip nor a missing-image icon has.
  int drawn = 0;
  for (int i = 0; i < 200 && (drawn = pixels_of(x, tray.wait_docked(0ms), 0x2e3436)) < 20; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_GE(drawn, 20) << "the icon does not show the idle picture";
  const auto shot = fs::path(::testing::TempDir()) / "x-tray.png";
  EXPECT_TRUE(testing::save_screen(x, shot));
  std::printf("X tray screenshot: %s\n", shot.c_str());
  // A right click opens the menu; its last entry, Quit, ends the program.
  const auto before = popups(x).size();
  XTestFakeMotionEvent(x, -1, XTrayHost::kLeft + XTrayHost::kIconSize / 2, XTrayHost::kTop + XTrayHost::kIconSize / 2,
                       CurrentTime);
  XTestFakeButtonEvent(x, 3, True, CurrentTime);
  XTestFakeButtonEvent(x, 3, False, CurrentTime);
  XSync(x, False);
  bool opened = false;
  for (int i = 0; i < 200 && !(opened = popups(x).size() > before); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(opened) << "the right click opened no menu";
  if (opened) {
    std::this_thread::sleep_for(300ms);
    const auto menu_shot = fs::path(::testing::TempDir()) / "x-tray-menu.png";
    EXPECT_TRUE(testing::save_screen(x, menu_shot));
    std::printf("X tray menu screenshot: %s\n", menu_shot.c_str());
    for (const KeySym key : {XK_Up, XK_Return}) {
      XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), True, CurrentTime);
      XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), False, CurrentTime);
      XSync(x, False);
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(vireth_.wait_exit(30s), 0) << "Quit in the X tray's menu did not end vireth; its output:\n" << output();
  }
  XCloseDisplay(x);
  EXPECT_EQ(times_said(kNotShown), 0u) << output();
}

TEST_F(XTray, WithNeitherAStatusNotifierHostNorAnXTrayTheProgramSaysSoOnceAndRunsOn) {
  start_vireth();
  ASSERT_TRUE(wait_for_output(kNotShown, 60s)) << "vireth's output:\n" << output();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(times_said(kNotShown), 1u) << output();
  EXPECT_EQ(times_said(kShownInXTray), 0u) << output();
  ASSERT_EQ(kill(vireth_.pid(), SIGTERM), 0);
  EXPECT_EQ(vireth_.wait_exit(30s), 0) << "vireth did not end in order; its output:\n" << output();
}

}  // namespace
}  // namespace vireth

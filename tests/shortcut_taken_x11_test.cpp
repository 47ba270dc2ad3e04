// The dictation shortcut on a fresh X11 desktop, with the real program: an Xvfb and session bus of
// the test's own with a notification service, and `vireth` in a home of its own. Another client
// already holds Ctrl+Alt+Space, as a desktop could: vireth must still take it as its default
// (Alt+Space is the desktops' window menu), log the refusal, and tell the user through the
// desktop's notification service which combination is lost and where to choose another.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "notification_server.h"
#include "test_fixtures.h"
#include "vireth_child.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ShortcutTakenX11, ATakenDefaultIsLoggedAndNotified) {
  const auto home = fs::path(::testing::TempDir()) / "st";
  testing::use_own_home(home);
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  testing::NotificationServer notifications;
  ASSERT_TRUE(notifications.wait_owned(10s)) << "the test's notification service did not get its bus name";

  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  XGrabKey(x, XKeysymToKeycode(x, XK_space), ControlMask | Mod1Mask, DefaultRootWindow(x), False, GrabModeAsync,
           GrabModeAsync);
  XSync(x, False);

  testing::Vireth vireth;
  const auto out = home / "vireth.out";
  ASSERT_TRUE(vireth.start({vireth::test_fixtures::built_program("vireth"), "--start-hidden"}, false, out.string()));
  const auto notice = notifications.wait_for("Shortcut not available: Ctrl+Alt+Space", 90s);
  const auto said = read_file(out);
  XCloseDisplay(x);
  ASSERT_TRUE(notice) << "no notification; vireth's output:\n" << said;
  EXPECT_EQ(notice->app_name, "Vireth");
  const auto store = home / "data" / "vireth" / "settings_store.json";
  EXPECT_NE(notice->body.find("(\"ctrl+alt+space\") for Transcribe: another application already uses this combination"),
            std::string::npos)
      << notice->body;
  EXPECT_NE(notice->body.find(store.string()), std::string::npos) << notice->body;
  // The log line of the refusal stays.
  EXPECT_NE(said.find("Failed to register vireth-keys shortcut transcribe during init"), std::string::npos) << said;
  // Only the taken binding is reported.
  EXPECT_EQ(notifications.received().size(), 1u);
  // The fresh store holds the desktop's defaults, named as a Linux keyboard labels its keys.
  const auto settings = nlohmann::json::parse(read_file(store))["settings"]["bindings"];
  EXPECT_EQ(settings["transcribe"]["current_binding"], "ctrl+alt+space");
  EXPECT_EQ(settings["transcribe"]["default_binding"], "ctrl+alt+space");
  EXPECT_EQ(settings["command"]["current_binding"], "alt+shift+space");
  EXPECT_EQ(settings["cycle_mode"]["current_binding"], "alt+m");
}

}  // namespace
}  // namespace vireth

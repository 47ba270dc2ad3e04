// Shortcuts end to end under an Xvfb of the test's own: through either back end, a bound
// combination pressed by XTest reaches the coordinator as the right binding with press and
// release; a combination another X client holds is reported as taken when a binding changes;
// the ShortcutApp's going waits for a shortcut handler that is running and leaves no grab behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/machine_facts/machine_facts.h"
#include "platform/linux.h"
#include "shortcuts/shortcut/bindings/binding_commands.h"
#include "shortcuts/shortcut/bindings/shortcut.h"
#include "shortcuts/shortcut/bindings/tests/blocked_shortcut.h"
#include "shortcuts/shortcut/bindings/tests/coordinator_inbox.h"
#include "x11_session.h"

// Xlib last: its macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vireth {
namespace {

using namespace std::chrono_literals;
using settings::KeyboardImplementation;

class ShortcutX11Test : public ::testing::TestWithParam<KeyboardImplementation> {
 protected:
  static void SetUpTestSuite() { session_ = new testing::X11Session(); }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  void SetUp() override {
    VIRETH_REQUIRE_X11_SESSION(*session_);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto name = std::string(info->name());
    std::replace(name.begin(), name.end(), '/', '_');
    const auto dir = std::filesystem::path(std::getenv("HOME")) / "shortcut-x11" / name;
    std::filesystem::remove_all(dir);
    platform_ = platform::make_linux_platform();
    store_ = std::make_unique<settings::SettingsStore>(settings::StoreContext{dir, {"en-GB"}, 4, nullptr});
    facts_ = std::make_unique<machine_facts::ComputerFacts>(platform_->machine(), "1.0.0");
    handle_ = std::make_unique<app::AppHandle>(*store_, *facts_);
    runtime_ = std::make_unique<runtime::Runtime>(runtime::Runtime::Options{2, 1});
    app_ = std::make_unique<shortcut::ShortcutApp>(*handle_, platform_->key_listener(), *runtime_);
    app_->set_coordinator(inbox_.coordinator());
    ASSERT_TRUE(store_->update_settings([](settings::AppSettings& s) {
      s.keyboard_implementation = GetParam();
      s.push_to_talk = true;
      return true;
    }));
    xtest_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(xtest_);
  }
  void TearDown() override {
    app_.reset();
    runtime_.reset();
    if (xtest_) XCloseDisplay(xtest_);
  }

  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(xtest_, XKeysymToKeycode(xtest_, sym), down, CurrentTime);
    XSync(xtest_, False);
    std::this_thread::sleep_for(20ms);
  }
  std::optional<coordinator::InputMessage> next_request() { return inbox_.next(3s); }

  static testing::X11Session* session_;
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<settings::SettingsStore> store_;
  std::unique_ptr<machine_facts::ComputerFacts> facts_;
  std::unique_ptr<app::AppHandle> handle_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::unique_ptr<shortcut::ShortcutApp> app_;
  shortcut::testing::CoordinatorInbox inbox_;
  Display* xtest_ = nullptr;
};
testing::X11Session* ShortcutX11Test::session_ = nullptr;

TEST_P(ShortcutX11Test, PushToTalkPressAndReleaseReachTheCoordinator) {
  ASSERT_TRUE(shortcut::init_shortcut_backend(*app_));
  EXPECT_EQ(store_->get_settings()->keyboard_implementation, GetParam());  // no fallback was needed
  std::this_thread::sleep_for(200ms);
  key(XK_Alt_L, true);
  key(XK_space, true);
  const auto down = next_request();
  ASSERT_TRUE(down);
  EXPECT_EQ(down->binding_id, "transcribe");
  EXPECT_TRUE(down->is_pressed);
  EXPECT_TRUE(down->push_to_talk);
  std::this_thread::sleep_for(300ms);  // held: no second press
  key(XK_space, false);
  key(XK_Alt_L, false);
  const auto up = next_request();
  ASSERT_TRUE(up);
  EXPECT_EQ(up->binding_id, "transcribe");
  EXPECT_FALSE(up->is_pressed);
}

TEST_P(ShortcutX11Test, CombinationHeldByAnotherClientIsTaken) {
  ASSERT_TRUE(shortcut::init_shortcut_backend(*app_));
  XGrabKey(xtest_, XKeysymToKeycode(xtest_, XK_k), ControlMask, DefaultRootWindow(xtest_), False, GrabModeAsync,
           GrabModeAsync);
  XSync(xtest_, False);
  const auto changed = shortcut::change_binding(*app_, "transcribe", "ctrl+k");
  ASSERT_TRUE(changed);
  EXPECT_FALSE(changed->success);
  ASSERT_TRUE(changed->error);
  EXPECT_NE(changed->error->find(platform::kChordTaken), std::string::npos) << *changed->error;
  EXPECT_EQ(store_->get_settings()->bindings.at("transcribe").current_binding, "option+space");
  // The old combination was restored and still works.
  key(XK_Alt_L, true);
  key(XK_space, true);
  key(XK_space, false);
  key(XK_Alt_L, false);
  const auto down = next_request();
  ASSERT_TRUE(down);
  EXPECT_EQ(down->binding_id, "transcribe");
}

TEST_P(ShortcutX11Test, DestroyWaitsForARunningHandlerAndUngrabs) {
  ASSERT_TRUE(shortcut::init_shortcut_backend(*app_));
  const auto ctrl_j = app_->plugin().parse("ctrl+j");
  ASSERT_TRUE(ctrl_j);
  shortcut::testing::BlockedShortcut blocked;
  ASSERT_TRUE(blocked.register_with(*app_, *ctrl_j));
  key(XK_Control_L, true);
  key(XK_j, true);
  ASSERT_TRUE(blocked.wait_entered());
  const auto destroyed = blocked.destroy(app_);
  EXPECT_TRUE(destroyed.waited) << "the ShortcutApp went while its handler ran";
  EXPECT_TRUE(destroyed.after_handler);
  EXPECT_FALSE(platform_->key_listener().grabbed({ctrl_j->modifiers, static_cast<std::uint8_t>(*ctrl_j->key)}));
  key(XK_j, false);
  key(XK_j, true);  // no grab any more: no second call
  key(XK_j, false);
  key(XK_Control_L, false);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(blocked.calls, 1);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, ShortcutX11Test,
                         ::testing::Values(KeyboardImplementation::ShellShortcuts, KeyboardImplementation::VirethKeys));

}  // namespace
}  // namespace vireth

// The accessibility watcher over the simulated permission: a revoke and a re-grant are told to
// the pages, the main window comes forward on the revoke, and the listener restarts and works.
#include <gtest/gtest.h>

#include <thread>

#include "shortcuts/shortcut/bindings/shortcut.h"
#include "shortcut_fixture.h"

namespace vireth::shortcut {
namespace {

using namespace std::chrono_literals;

TEST_F(ShortcutTest, WatcherFollowsThePermission) {
  set_implementation(settings::KeyboardImplementation::VirethKeys);
  std::atomic<int> shown{0};
  app_->show_main_window = [&] { ++shown; };
  ASSERT_TRUE(init_shortcut_backend(*app_));
  auto wait_for = [&](std::string_view event) {
    for (int i = 0; i < 300; ++i) {
      for (const auto& e : events()) {
        if (e.event == event) return e.payload.get<std::string>();
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::string();
  };
  keys().set_trusted(false);
  EXPECT_EQ(wait_for("accessibility-revoked"),
            "Accessibility permission was revoked. Please re-grant it to keep using your shortcut.");
  EXPECT_EQ(shown.load(), 1);
  keys().set_trusted(true);
  EXPECT_EQ(wait_for("accessibility-restored"), "Accessibility permission was restored. Your shortcut is working again.");
  for (int i = 0; i < 100 && !capture_.contains(log::Level::info, "vireth_app_lib::shortcut::vireth_keys",
                                                "vireth-keys: manager thread restarted (#1281)") ; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(100ms);
  press("option+space");
  const auto down = next_request();
  ASSERT_TRUE(down);
  EXPECT_EQ(down->binding_id, "transcribe");
}

}  // namespace
}  // namespace vireth::shortcut

// The keyboard implementation switch over the simulated keyboard: bindings move, refused ones are
// reset, a failed start of the key listener reverts to the plugin.
#include <gtest/gtest.h>

#include "shortcuts/shortcut/bindings/keyboard_switch.h"
#include "shortcuts/shortcut/bindings/shortcut.h"
#include "shortcut_fixture.h"

namespace vireth::shortcut {
namespace {

using settings::KeyboardImplementation;

TEST_F(ShortcutTest, SwitchMovesBindingsAndResetsRefusedOnes) {
  set_implementation(KeyboardImplementation::VirethKeys);
  ASSERT_TRUE(init_shortcut_backend(*app_));
  ASSERT_TRUE(store_->update_settings([](settings::AppSettings& s) {
    s.bindings["transcribe"].current_binding = "fn+space";
    return true;
  }));
  // Same value: nothing happens.
  auto same = change_keyboard_implementation_setting(*app_, "vireth_keys");
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->reset_bindings.empty());
  EXPECT_TRUE(events().empty());
  auto moved = change_keyboard_implementation_setting(*app_, "tauri");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->reset_bindings, std::vector<std::string>{"transcribe"});
  EXPECT_EQ(to_json(*moved).dump(), R"({"success":true,"reset_bindings":["transcribe"]})");
  EXPECT_EQ(stored().keyboard_implementation, KeyboardImplementation::ShellShortcuts);
  EXPECT_EQ(stored().bindings.at("transcribe").current_binding, "option+space");
  EXPECT_EQ(get_keyboard_implementation(*app_), "tauri");
  const auto e = events();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].event, "settings-changed");
  EXPECT_EQ(e[0].payload.dump(), R"({"setting":"keyboard_implementation","value":"tauri","reset_bindings":["transcribe"]})");
  // The plugin now holds the combinations; the key listener still runs with nothing registered.
  EXPECT_TRUE(app_->keys().grabbed({mods::OPT, static_cast<std::uint8_t>(Key::Space)}));
  press("option+space");
  const auto down = next_request();
  ASSERT_TRUE(down);
  EXPECT_EQ(down->source, "Opt+Space");
  ASSERT_TRUE(next_request());
  EXPECT_TRUE(no_request());  // one back end only
  // Back to the key listener, reusing its running manager; the argument in capitals is not it.
  EXPECT_TRUE(change_keyboard_implementation_setting(*app_, "VIRETH_KEYS")->reset_bindings.empty());
  EXPECT_TRUE(capture_.contains(log::Level::warn, kShortcutTarget,
                                "Invalid keyboard implementation 'VIRETH_KEYS', defaulting to tauri"));
  ASSERT_TRUE(change_keyboard_implementation_setting(*app_, "vireth_keys"));
  press("option+space");
  ASSERT_TRUE(next_request());
  ASSERT_TRUE(next_request());
  EXPECT_TRUE(no_request());
}

TEST_F(ShortcutTest, SwitchToAKeyListenerThatCannotStartReverts) {
  set_implementation(KeyboardImplementation::ShellShortcuts);
  ASSERT_TRUE(init_shortcut_backend(*app_));
  keys().set_watch_error("no display");
  const auto r = change_keyboard_implementation_setting(*app_, "vireth_keys");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to initialize VirethKeys: ")) << r.error();
  EXPECT_TRUE(r.error().ends_with(". Reverted to Tauri.")) << r.error();
  EXPECT_EQ(get_keyboard_implementation(*app_), "tauri");
  press("option+space");
  EXPECT_TRUE(next_request());
}

}  // namespace
}  // namespace vireth::shortcut

// The user hears of a binding that cannot be registered: at start-up through either back end
// (once per binding, also when the key listener falls back to the plugin) and when a change is
// refused, by a notification that names the keys and says where to choose others.
#include <gtest/gtest.h>

#include <condition_variable>
#include <set>

#include "shortcuts/shortcut/bindings/binding_commands.h"
#include "shortcuts/shortcut/bindings/binding_notice.h"
#include "shortcuts/shortcut/bindings/shortcut.h"
#include "shortcuts/shortcut/bindings/tauri_impl.h"
#include "shortcuts/shortcut/bindings/vireth_keys.h"
#include "shortcut_fixture.h"

namespace vireth::shortcut {
namespace {

using settings::KeyboardImplementation;
using namespace std::chrono_literals;

TEST(BindingNotice, KeyCapsNameTheKeysOnTheKeyboard) {
  const std::pair<const char*, const char*> cases[] = {
      {"option+space", "Alt+Space"},
      {"ctrl+option+space", "Ctrl+Alt+Space"},
      {"option+shift+space", "Alt+Shift+Space"},
      {"command+shift+k", "Shift+Super+K"},
      {"control_right+f5", "Ctrl+F5"},
      {"fn+a", "Fn+A"},
      {"escape", "Escape"},
      {"option+banana", "option+banana"},  // unparsable: as written
  };
  for (const auto& [binding, caps] : cases) EXPECT_EQ(key_caps(binding), caps) << binding;
}

TEST(BindingNotice, NamesTheKeysTheReasonAndWhereToChange) {
  const settings::ShortcutBinding transcribe{"transcribe", "Transcribe", "", "option+space", "option+space"};
  const auto taken = unregistered_notice(
      {transcribe, "Couldn't register shortcut 'option+space': the combination is already taken by another application"},
      "/home/u/.local/share/vireth/settings_store.json");
  EXPECT_EQ(taken.first, "Shortcut not available: Alt+Space");
  EXPECT_EQ(taken.second,
            "Vireth could not register Alt+Space (\"option+space\") for Transcribe: another application already uses "
            "this combination. To use another combination, quit Vireth and set \"current_binding\" of \"transcribe\" "
            "under \"bindings\" in /home/u/.local/share/vireth/settings_store.json.");
  const auto other = unregistered_notice({transcribe, "Failed to create HotkeyManager: no display"}, "s.json");
  EXPECT_NE(other.second.find("for Transcribe: Failed to create HotkeyManager: no display. "), std::string::npos)
      << other.second;
}

class NoticeTest : public ShortcutTest, public ::testing::WithParamInterface<KeyboardImplementation> {
 protected:
  void SetUp() override {
    ShortcutTest::SetUp();
    app_->notify = [this](std::string_view title, std::string_view body) {
      std::lock_guard lock(mutex_);
      shown_.emplace_back(title, body);
      changed_.notify_all();
    };
  }
  // The notifications shown once `n` have arrived (at most 5 s), and none more in a short while.
  std::vector<std::pair<std::string, std::string>> shown(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return shown_.size() >= n; });
    changed_.wait_for(lock, 300ms, [&] { return shown_.size() > n; });
    return shown_;
  }
  void occupy(std::string_view combination) {
    const auto h = *parse_hotkey(combination);
    keys().occupy({h.modifiers, static_cast<std::uint8_t>(*h.key)});
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> shown_;
};

TEST_P(NoticeTest, ATakenBindingAtStartUpIsShownOnce) {
  set_implementation(GetParam());
  occupy("option+space");
  ASSERT_TRUE(init_shortcut_backend(*app_));
  const auto notes = shown(1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].first, "Shortcut not available: Alt+Space");
  EXPECT_NE(notes[0].second.find("another application already uses this combination"), std::string::npos);
  EXPECT_NE(notes[0].second.find(store_->file().string()), std::string::npos) << notes[0].second;
  // The log line stays as it was.
  const bool keys_back_end = GetParam() == KeyboardImplementation::VirethKeys;
  EXPECT_TRUE(capture_.contains(
      log::Level::error, keys_back_end ? kVirethKeysTarget : kTauriTarget,
      keys_back_end ? "Failed to register vireth-keys shortcut transcribe during init: Failed to register hotkey: "
                      "Platform error: the combination is already taken by another application"
                    : "Failed to register shortcut transcribe during init: Couldn't register shortcut 'option+space': "
                      "the combination is already taken by another application"));
  // The others work.
  press("option+shift+space");
  const auto command = next_request();
  ASSERT_TRUE(command);
  EXPECT_EQ(command->binding_id, "command");
}

TEST_P(NoticeTest, NothingIsShownWhenEveryBindingRegisters) {
  set_implementation(GetParam());
  ASSERT_TRUE(init_shortcut_backend(*app_));
  EXPECT_TRUE(shown(0).empty());
}

TEST_P(NoticeTest, ARefusedChangeIsShown) {
  set_implementation(GetParam());
  ASSERT_TRUE(init_shortcut_backend(*app_));
  occupy("ctrl+k");
  const auto refused = change_binding(*app_, "transcribe", "ctrl+k");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->success);
  const auto notes = shown(1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].first, "Shortcut not available: Ctrl+K");
  EXPECT_NE(notes[0].second.find("(\"ctrl+k\") for Transcribe"), std::string::npos) << notes[0].second;
  // A change refused by validation registers nothing and is answered on the page alone.
  EXPECT_FALSE(change_binding(*app_, "transcribe", "a")->success);
  EXPECT_EQ(shown(1).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, NoticeTest,
                         ::testing::Values(KeyboardImplementation::ShellShortcuts, KeyboardImplementation::VirethKeys));

// The key listener refuses all three and the plugin takes over and refuses them too: each binding
// is shown once, with the plugin's reason.
TEST_F(NoticeTest, AFallbackShowsTheBackEndInUseOnly) {
  set_implementation(KeyboardImplementation::VirethKeys);
  for (auto combo : {"option+space", "option+shift+space", "option+m"}) occupy(combo);
  EXPECT_FALSE(init_shortcut_backend(*app_));
  const auto notes = shown(3);
  ASSERT_EQ(notes.size(), 3u);
  std::set<std::string> titles;
  for (const auto& n : notes) titles.insert(n.first);
  EXPECT_EQ(titles, (std::set<std::string>{"Shortcut not available: Alt+Space", "Shortcut not available: Alt+Shift+Space",
                                           "Shortcut not available: Alt+M"}));
}

}  // namespace
}  // namespace vireth::shortcut

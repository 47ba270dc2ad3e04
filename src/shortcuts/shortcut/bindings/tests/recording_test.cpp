// Recording a key combination over the simulated keyboard: events go to the asking page only,
// with the binding-string form of the keys; recording stops on request and when the page is gone.
#include <gtest/gtest.h>

#include <thread>

#include "shortcuts/shortcut/bindings/recording.h"
#include "shortcuts/shortcut/bindings/shortcut.h"
#include "shortcuts/shortcut/bindings/vireth_keys.h"
#include "shortcut_fixture.h"

namespace vireth::shortcut {
namespace {

using settings::KeyboardImplementation;
using namespace std::chrono_literals;

TEST(RecordingPayloadTest, HotkeyStrings) {
  struct Case {
    Modifiers modifiers;
    std::uint8_t key;
    std::string_view json;
  };
  const Case cases[] = {
      // Ctrl+Alt+D pressed with the left keys, or with the right Ctrl: the combination has no side.
      {mods::CTRL_LEFT | mods::OPT_LEFT, static_cast<std::uint8_t>(Key::D),
       R"({"modifiers":[],"key":"D","is_key_down":true,"hotkey_string":"ctrl+option+D"})"},
      {mods::CTRL_RIGHT | mods::OPT_LEFT, static_cast<std::uint8_t>(Key::D),
       R"({"modifiers":[],"key":"D","is_key_down":true,"hotkey_string":"ctrl+option+D"})"},
      {mods::OPT_LEFT, static_cast<std::uint8_t>(Key::Space),
       R"({"modifiers":[],"key":"Space","is_key_down":true,"hotkey_string":"option+Space"})"},
      {mods::SHIFT | mods::CMD, static_cast<std::uint8_t>(Key::K),
       R"({"modifiers":["shift","command"],"key":"K","is_key_down":true,"hotkey_string":"shift+command+K"})"},
      {mods::FN, kNoKey, R"({"modifiers":["fn"],"key":null,"is_key_down":true,"hotkey_string":"fn"})"},
      // Modifiers alone keep the side held on its own.
      {mods::CMD_RIGHT, kNoKey, R"({"modifiers":[],"key":null,"is_key_down":true,"hotkey_string":"command_right"})"},
      {mods::CTRL_LEFT | mods::SHIFT, kNoKey,
       R"({"modifiers":["shift"],"key":null,"is_key_down":true,"hotkey_string":"ctrl_left+shift"})"},
      {0, kNoKey, R"({"modifiers":[],"key":null,"is_key_down":true,"hotkey_string":""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recording_payload(RawKeyEvent{0, 0, c.modifiers, true, c.key}).dump(), c.json);
  }
}

class RecordingTest : public ShortcutTest {
 protected:
  std::vector<Emitted> key_events(std::size_t at_least) {
    for (int i = 0; i < 200; ++i) {
      std::vector<Emitted> got;
      for (auto& e : events()) {
        if (e.event == "vireth-keys-event") got.push_back(e);
      }
      if (got.size() >= at_least) return got;
      std::this_thread::sleep_for(10ms);
    }
    return {};
  }
};

TEST_F(RecordingTest, StreamsToTheAskingPageOnly) {
  set_implementation(KeyboardImplementation::ShellShortcuts);
  EXPECT_EQ(start_vireth_keys_recording(*app_, "transcribe", "main").error(),
            "vireth-keys is not the active keyboard implementation");
  EXPECT_EQ(stop_vireth_keys_recording(*app_).error(), "vireth-keys is not the active keyboard implementation");
  set_implementation(KeyboardImplementation::VirethKeys);
  EXPECT_EQ(start_vireth_keys_recording(*app_, "transcribe", "main").error(), "VirethKeysState not initialized");
  ASSERT_TRUE(init_shortcut_backend(*app_));
  ASSERT_TRUE(start_vireth_keys_recording(*app_, "transcribe", "settings"));
  EXPECT_EQ(start_vireth_keys_recording(*app_, "transcribe", "settings").error(), "Already recording");
  keys().modifier(mods::CTRL_LEFT, true);
  keys().key(static_cast<std::uint8_t>(Key::J), true);
  const auto got = key_events(2);
  ASSERT_EQ(got.size(), 2u);
  for (const auto& e : got) EXPECT_EQ(e.window, "settings");
  EXPECT_EQ(got[0].payload["hotkey_string"], "ctrl_left");
  EXPECT_EQ(got[1].payload["hotkey_string"], "ctrl+J");
  ASSERT_TRUE(stop_vireth_keys_recording(*app_));
  keys().key(static_cast<std::uint8_t>(Key::J), false);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(key_events(2).size(), 2u);
  EXPECT_TRUE(stop_vireth_keys_recording(*app_));  // when none runs, too
  EXPECT_FALSE(app_->vireth_keys()->recording_active.load());
  // No log line carries the keys.
  for (const auto& r : capture_.records()) EXPECT_EQ(r.message.find("ctrl+J"), std::string::npos) << r.message;
}

TEST_F(RecordingTest, StopsWhenThePageIsGone) {
  set_implementation(KeyboardImplementation::VirethKeys);
  ASSERT_TRUE(init_shortcut_backend(*app_));
  ASSERT_TRUE(start_vireth_keys_recording(*app_, "transcribe", "settings"));
  window_closed(*app_, "main");  // another window: nothing changes
  EXPECT_TRUE(app_->vireth_keys()->recording_active.load());
  window_closed(*app_, "settings");
  EXPECT_FALSE(app_->vireth_keys()->recording_active.load());
  // A page that cannot be reached ends the recording at its first key.
  handle_->event_sink = [](std::string_view, std::string_view, const wire::OrderedJson&) {
    return wire::Status(std::unexpected(std::string("no such window")));
  };
  ASSERT_TRUE(start_vireth_keys_recording(*app_, "transcribe", "settings"));
  keys().key(static_cast<std::uint8_t>(Key::A), true);
  for (int i = 0; i < 100 && app_->vireth_keys()->recording_active.load(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(app_->vireth_keys()->recording_active.load());
  EXPECT_EQ(keys().watch_count(), 1u);  // only the key-listener back end's own watch is left
}

}  // namespace
}  // namespace vireth::shortcut

// Tests of the key chord text form, the chords' key sequences and the layout's key codes.
#include "textops/key_chords.h"

#include "sim_fixture.h"

namespace vireth::textops {
namespace {

KeyChord chord(std::uint8_t kind, char32_t c, ChordKey named, bool cmd, bool primary, bool ctrl, bool shift, bool opt) {
  return KeyChord{kind, named, c, primary, cmd, ctrl, shift, opt};
}

TEST(KeyChordText, ParsesAsTheChordWords) {
  const struct {
    const char* text;
    std::optional<KeyChord> want;
  } cases[] = {
      {"Cmd+Shift+V", chord(0, U'v', ChordKey::Left, true, false, false, true, false)},
      {" cmd + shift + v ", chord(0, U'v', ChordKey::Left, true, false, false, true, false)},
      {"cmd+", std::nullopt},
      {"cmd++v", std::nullopt},
      {"cmd", std::nullopt},
      {"ctrl+a+b", chord(0, U'b', ChordKey::Left, false, false, true, false, false)},
      {"\u2318+z", chord(0, U'z', ChordKey::Left, true, false, false, false, false)},
      {"mod+b", chord(0, U'b', ChordKey::Left, false, true, false, false, false)},
      {"primary+b", chord(0, U'b', ChordKey::Left, false, true, false, false, false)},
      {"f5", std::nullopt},
      {"\u00e9", std::nullopt},
      {"shift+left", chord(1, 0, ChordKey::Left, false, false, false, true, false)},
      {"option+return", chord(1, 0, ChordKey::Return, false, false, false, false, true)},
      {"alt+enter", chord(1, 0, ChordKey::Return, false, false, false, false, true)},
      {"ctrl+del", chord(1, 0, ChordKey::Delete, false, false, true, false, false)},
      {"opt+`", chord(0, U'`', ChordKey::Left, false, false, false, false, true)},
  };
  for (const auto& c : cases) EXPECT_EQ(key_chord_steps(c.text), c.want) << c.text;
}

class Chords : public SimDesk {};

TEST_F(Chords, CommandShiftVPressesInOrderAndReleasesInReverse) {
  ASSERT_TRUE(send_chord_text(keys(), "Cmd+Shift+V"));
  EXPECT_EQ(key_log(), (std::vector<std::string>{"press Command", "press Shift", "click key 9", "release Shift",
                                                 "release Command"}));
  EXPECT_EQ(send_chord_text(keys(), "cmd+f5"), std::unexpected(std::string("unknown shortcut")));
}

TEST_F(Chords, OnlyChordsWithCommandControlOrOptionCleanUpHeldModifiers) {
  desktop().edit([](platform::SimDesktopState& s) { s.user_held.command = true; });
  ASSERT_TRUE(send_chord_text(keys(), "shift+left"));
  EXPECT_EQ(key_log(), (std::vector<std::string>{"press Shift", "click Left", "release Shift"}));
  clear_log();
  ASSERT_TRUE(send_chord_text(keys(), "cmd+b"));
  const auto log = key_log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[3], "release key 55");  // the held Command's left and right keys
  EXPECT_EQ(log[4], "release key 54");
  EXPECT_FALSE(keys().held_modifiers().any());
}

TEST_F(Chords, AFailedStepLeavesNoModifierHeld) {
  desktop().edit([](platform::SimDesktopState& s) { s.failing_event = "press Shift"; });
  auto r = send_chord_text(keys(), "cmd+shift+v");
  EXPECT_EQ(r, std::unexpected(std::string("modifier press failed: simulated key failure")));
  EXPECT_EQ(key_log(), (std::vector<std::string>{"press Command", "release Command"}));
  clear_log();
  desktop().edit([](platform::SimDesktopState& s) { s.failing_event = "click key 9"; });
  r = send_chord_text(keys(), "cmd+shift+v");
  EXPECT_EQ(r, std::unexpected(std::string("key failed: simulated key failure")));
  EXPECT_EQ(key_log(), (std::vector<std::string>{"press Command", "press Shift", "release Shift", "release Command"}));
  EXPECT_FALSE(keys().held_modifiers().any());
}

TEST_F(Chords, StepsClickUnderOnePressAndZeroClicksNothing) {
  set_text(u"abcdef", 6, 6);
  KeyChord left = KeyChord::of_named(ChordKey::Left);
  left.shift = true;
  ASSERT_TRUE(send_chord_steps(keys(), left, 3));
  EXPECT_EQ(field().selection(), (platform::TextRange{3, 3}));
  clear_log();
  ASSERT_TRUE(send_chord_steps(keys(), left, 0));
  EXPECT_EQ(key_log(), (std::vector<std::string>{"press Shift", "release Shift"}));
}

TEST_F(Chords, UndoAndRedoEditTheField) {
  ASSERT_TRUE(keys().enter_text("one"));
  ASSERT_TRUE(keys().enter_text(" two"));
  ASSERT_TRUE(send_undo(keys(), 2));
  EXPECT_EQ(text(), "");
  ASSERT_TRUE(send_redo(keys()));
  EXPECT_EQ(text(), "one");
}

TEST_F(Chords, HandsOffSendsNothing) {
  HANDS_OFF = true;
  EXPECT_TRUE(send_chord_text(keys(), "cmd+v"));
  EXPECT_TRUE(key_log().empty());
}

TEST_F(Chords, KeyCodesFollowTheLayout) {
  EXPECT_EQ(keycode_for_char(keys(), U'v'), 9);
  EXPECT_EQ(keycode_for_char(keys(), U'A'), 0);
  EXPECT_EQ(keycode_for_char(keys(), U'\u00e9'), 9);  // no key: the key of V
  // French AZERTY: A and Q change places; a digit typed only without Command keeps its US code.
  desktop().edit([](platform::SimDesktopState& s) {
    s.layout[12] = {U'a', U'a'};
    s.layout[0] = {U'q', U'q'};
    s.layout[18] = {U'&', U'&'};
    s.layout[40] = {U'1', 0};
  });
  EXPECT_EQ(keycode_for_char(keys(), U'a'), 12);
  EXPECT_EQ(keycode_for_char(keys(), U'1'), 18);
  EXPECT_EQ(keys().us_key_codes().size(), 47u);
}

TEST_F(Chords, KeyCodesOffTheMainThreadUseTheLastMap) {
  desktop().edit([](platform::SimDesktopState& s) {
    s.layout[12] = {U'a', U'a'};
    s.layout[0] = {U'q', U'q'};
  });
  refresh_key_map(keys());
  desktop().edit([](platform::SimDesktopState& s) {
    s.layout[12] = {U'q', U'q'};
    s.layout[0] = {U'a', U'a'};
  });
  std::uint16_t code = 0;
  std::thread([&] { code = keycode_for_char(keys(), U'a'); }).join();
  EXPECT_EQ(code, 12);
  EXPECT_EQ(keycode_for_char(keys(), U'a'), 0);
}

}  // namespace
}  // namespace vireth::textops

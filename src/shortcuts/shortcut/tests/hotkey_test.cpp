// Binding strings: every word table, the printer's round trip and the parser's error texts.
#include <gtest/gtest.h>

#include "shortcuts/shortcut/hotkey.h"
#include "shortcuts/shortcut/key_words.h"

namespace vireth::shortcut {
namespace {

Hotkey parsed(std::string_view text) {
  auto h = parse_hotkey(text);
  EXPECT_TRUE(h) << text << ": " << (h ? "" : h.error().text());
  return h.value_or(Hotkey{});
}

std::string error_of(std::string_view text) {
  auto h = parse_hotkey(text);
  EXPECT_FALSE(h) << text;
  return h ? std::string() : h.error().text();
}

TEST(HotkeyTest, ParsesAndPrints) {
  struct Case {
    std::string_view input;
    Modifiers modifiers;
    std::optional<Key> key;
    std::string_view printed;
  };
  const Case cases[] = {
      {"  Option + Space ", mods::OPT, Key::Space, "Opt+Space"},
      {"OPTION+SPACE", mods::OPT, Key::Space, "Opt+Space"},
      {"space+option", mods::OPT, Key::Space, "Opt+Space"},
      {"option", mods::OPT, std::nullopt, "Opt"},
      {"option+option+alt", mods::OPT, std::nullopt, "Opt"},
      {"lctrl", mods::CTRL_LEFT, std::nullopt, "CtrlLeft"},
      {"lctrl+rctrl", mods::CTRL, std::nullopt, "Ctrl"},
      {"lcmd+rcmd", mods::CMD, std::nullopt, "Cmd"},
      {"fn+f5", mods::FN, Key::F5, "Fn+F5"},
      {"option++space+", mods::OPT, Key::Space, "Opt+Space"},
      {"num1", 0, static_cast<Key>(27), "1"},
      {"keypad1", 0, static_cast<Key>(88), "Keypad1"},
      {"del", 0, Key::ForwardDelete, "ForwardDelete"},
      {"delete", 0, Key::Delete, "Delete"},
      {"backspace", 0, Key::Delete, "Delete"},
      {"英数", 0, Key::Eisu, "Eisu"},
      {"かな", 0, Key::Kana, "Kana"},
      {"scrolllock", 0, Key::ScrollLock, "ScrollLock"},
      {"escape", 0, Key::Escape, "Escape"},
      {"ctrl_left+option+shift+command+fn+§", mods::CTRL_LEFT | mods::OPT | mods::SHIFT | mods::CMD | mods::FN,
       Key::Section, "CtrlLeft+Opt+Shift+Cmd+Fn+§"},
      {"altgr+\\", mods::OPT_RIGHT, Key::Backslash, "OptRight+\\"},
      {"keypad*", 0, Key::KeypadMultiply, "KeypadMultiply"},
      {"f20", 0, Key::F20, "F20"},
  };
  for (const auto& c : cases) {
    const auto h = parsed(c.input);
    EXPECT_EQ(h.modifiers, c.modifiers) << c.input;
    EXPECT_EQ(h.key, c.key) << c.input;
    EXPECT_EQ(format_hotkey(h), c.printed) << c.input;
  }
  EXPECT_EQ(format_hotkey(Hotkey{}), "(none)");
  EXPECT_EQ(format_modifiers(mods::CTRL_LEFT | mods::CMD), "CtrlLeft+Cmd");
  EXPECT_EQ(format_modifiers(0), "");
}

TEST(HotkeyTest, Errors) {
  const std::string empty = "Hotkey cannot be empty (must have at least a key or modifiers)";
  for (auto text : {"", "   ", "+", " + "}) EXPECT_EQ(error_of(text), empty) << text;
  EXPECT_EQ(error_of("a+B"), "Invalid hotkey format: Multiple keys specified: already have a key, found 'B'");
  EXPECT_EQ(error_of("space+space"), "Invalid hotkey format: Multiple keys specified: already have a key, found 'space'");
  EXPECT_EQ(error_of("a+xyz"), "Invalid hotkey format: Multiple keys specified: already have a key, found 'xyz'");
  EXPECT_EQ(error_of("option+Foo"), "Unknown key: Foo");
  EXPECT_EQ(error_of("keypad+"), "Unknown key: keypad");
  EXPECT_EQ(error_of("f21"), "Unknown key: f21");
  EXPECT_EQ(error_of("f05"), "Unknown key: f05");
  EXPECT_EQ(error_of("(none)"), "Unknown key: (none)");
  EXPECT_EQ(parse_hotkey("option+Foo").error().kind, HotkeyErrorKind::UnknownKey);
  EXPECT_EQ((HotkeyError{HotkeyErrorKind::NotFound, hotkey_id_text(7)}).text(), "Hotkey with id HotkeyId(7) not found");
  EXPECT_EQ((HotkeyError{HotkeyErrorKind::MutexPoisoned, {}}).text(), "Internal error: Mutex poisoned");
}

// Every display name and every table word parses to its key; every modifier word to its bits.
TEST(HotkeyTest, TablesRoundTrip) {
  EXPECT_EQ(kKeyNames.size(), 114u);
  EXPECT_EQ(kKeyNames[60], "Delete");
  EXPECT_EQ(kKeyNames[75], "\\");
  EXPECT_EQ(kKeyNames[113], "MouseX2");
  for (std::size_t k = 0; k < kKeyNames.size(); ++k) {
    const Hotkey h{0, static_cast<Key>(k)};
    EXPECT_EQ(parsed(format_hotkey(h)), h) << kKeyNames[k];
  }
  for (const auto& w : kKeyWords) EXPECT_EQ(parsed(w.word).key, w.key) << w.word;
  EXPECT_EQ(kModifierWords.size(), 79u);
  for (const auto& w : kModifierWords) {
    EXPECT_EQ(parsed(w.word), (Hotkey{w.bits, std::nullopt})) << w.word;
  }
  for (Modifiers m : {mods::CTRL_RIGHT | mods::OPT_LEFT, mods::SHIFT_RIGHT | mods::CMD_LEFT | mods::FN}) {
    EXPECT_EQ(parsed(format_modifiers(m)).modifiers, m);
  }
}

TEST(HotkeyTest, ModifiersMatch) {
  struct Case {
    Modifiers registered, held;
    bool match;
  };
  const Case cases[] = {
      {mods::OPT, mods::OPT_LEFT, true},        {mods::OPT, mods::OPT_RIGHT, true},
      {mods::OPT_LEFT, mods::OPT_RIGHT, false}, {mods::OPT_LEFT, mods::OPT, true},
      {mods::OPT, mods::OPT_LEFT | mods::SHIFT_LEFT, false}, {0, 0, true},
      {mods::FN, 0, false},                     {0, mods::FN, false},
      {mods::CMD_RIGHT, mods::CMD_RIGHT, true}, {mods::CMD, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modifiers_match(c.registered, c.held), c.match) << c.registered << " " << c.held;
  }
}

}  // namespace
}  // namespace vireth::shortcut

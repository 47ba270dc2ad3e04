// Tests of the settings' chord splitter.
#include <gtest/gtest.h>

#include "core/settings/shortcut_chord.h"

namespace vireth::shortcut {
namespace {

TEST(ParseShortcut, ModifiersKeysAndErrors) {
  auto chord = parse_shortcut("Option + Shift+SPACE");
  ASSERT_TRUE(chord.has_value());
  EXPECT_EQ(chord->modifiers, (std::vector<std::string>{"option", "shift"}));
  EXPECT_EQ(chord->key, "space");
  chord = parse_shortcut("ctrl_left+shift");
  ASSERT_TRUE(chord.has_value());
  EXPECT_EQ(chord->key, std::nullopt);
  EXPECT_EQ(parse_shortcut("").error(), "Empty shortcut");
  EXPECT_EQ(parse_shortcut(" + ").error(), "Empty shortcut");
  EXPECT_EQ(parse_shortcut("a+b").error(), "Multiple keys specified: already have a key, found 'b'");
}

}  // namespace
}  // namespace vireth::shortcut

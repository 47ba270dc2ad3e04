// Tests of the case and identifier transforms and of the line and list transforms.
#include "text/line_transforms.h"
#include "text/text_transforms.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"


#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

struct TextTransformsCase {
  TransformKind kind;
  std::string input;
  std::string expected;
};

TransformKind K(int code) { return static_cast<TransformKind>(code); }

TEST(TextTransforms, CharacterKinds) {
  const std::vector<TextTransformsCase> cases = {
      {TransformKind::Upper, "straße", "STRASSE"},
      {TransformKind::Lower, "ΟΔΟΣ", "οδος"},
      {TransformKind::Lower, "ΣΑ", "σα"},
      {TransformKind::Lower, "HELLO Ünïcode", "hello ünïcode"},
      {TransformKind::Sentence, "HELLO WORLD. THIS IS NASA.", "Hello world. This is nasa."},
      {TransformKind::Sentence, "we met NASA staff. ok", "We met NASA staff. Ok"},
      {TransformKind::Sentence, "hello.\nnew line", "Hello.\nNew line"},
      {TransformKind::Sentence, "\"wow!\" she said", "\"Wow!\" She said"},
      {TransformKind::Sentence, "i think i'm late", "I think I'm late"},
      {TransformKind::Sentence, "i\u2019ve got 3 apples", "I\u2019ve got 3 apples"},
      {TransformKind::Sentence, "the end.Next one", "The end.next one"},
      {TransformKind::Sentence, "version 3.5 apples. and more", "Version 3.5 apples. And more"},
      {TransformKind::Sentence, "we saw NASA ESA today", "We saw nasa esa today"},
      {TransformKind::Sentence, "we saw NASA and ESA", "We saw NASA and ESA"},
      {TransformKind::Title, "the lord of the rings", "The Lord of the Rings"},
      {TransformKind::Title, "we met NASA staff\nof the year", "We Met NASA Staff\nOf the Year"},
      {TransformKind::Title, "HELLO WORLD", "Hello World"},
      {TransformKind::CapitaliseFirst, "  42 apples", "  42 Apples"},
      {TransformKind::CapitaliseFirst, "42 !", "42 !"},
      {TransformKind::CamelCase, "Hello, big World!", "helloBigWorld"},
      {TransformKind::SnakeCase, "Hello, big World!", "hello_big_world"},
      {TransformKind::KebabCase, "Hello, big World!", "hello-big-world"},
      {TransformKind::PascalCase, "Hello, big World!", "HelloBigWorld"},
      {TransformKind::ConstantCase, "Hello, big World!", "HELLO_BIG_WORLD"},
      {TransformKind::SnakeCase, "Hello World\nsecond Line", "hello_world\nsecond_line"},
      {TransformKind::SnakeCase, "  leading", "  leading"},
      {TransformKind::CamelCase, "XMLHttpRequest", "xmlHttpRequest"},
      {TransformKind::SnakeCase, "userName version2Beta", "user_name_version2_beta"},
      {TransformKind::SnakeCase, "don't stop", "dont_stop"},
  };
  for (const TextTransformsCase& c : cases) {
    EXPECT_EQ(apply_text_transform(c.kind, c.input), c.expected)
        << "kind " << int(c.kind) << " of \"" << c.input << "\"";
  }
}

TEST(TextTransforms, OutputsStayAlignedWithChars) {
  const std::u32string chars = to_scalars("straße");
  const std::vector<std::uint8_t> mask(chars.size(), 0);
  const auto out = transform_chars(TransformKind::Upper, chars, mask, true);
  ASSERT_EQ(out.size(), chars.size());
  EXPECT_EQ(out[4], "SS");
}

TEST(TextTransforms, ProtectedCharsOpenSegments) {
  // A protected char starts a new segment, so sentence case starts again after it.
  const std::u32string chars = U"ab|cd";
  const std::vector<std::uint8_t> mask = {0, 0, 1, 0, 0};
  std::string joined;
  for (const auto& s : transform_chars(TransformKind::Sentence, chars, mask, false)) joined += s;
  EXPECT_EQ(joined, "Ab|Cd");
}

TEST(TextTransforms, UncapsEqualsSentenceAndEmptyStaysEmpty) {
  for (const std::string text : {"HELLO there. i AM here", "we met NASA.  ok\nNEXT", ""}) {
    EXPECT_EQ(apply_text_transform(TransformKind::Uncaps, text),
              apply_text_transform(TransformKind::Sentence, text));
  }
  for (int kind = 0; kind <= 20; ++kind) {
    EXPECT_EQ(apply_text_transform(K(kind), ""), "") << kind;
  }
}

TEST(TextTransforms, LowercaseInContext) {
  const std::u32string chars = U"ΑΣ ΣΑ Σ";
  EXPECT_EQ(lowercase_in_context(chars, 1), "\u03C2");
  EXPECT_EQ(lowercase_in_context(chars, 3), "\u03C3");
  EXPECT_EQ(lowercase_in_context(chars, 6), "\u03C3");
  EXPECT_EQ(lowercase_in_context(U"\u00C9", 0), "\u00E9");
  EXPECT_EQ(lowercase_in_context(U"\u00B5", 0), "\u00B5");  // below U+00C0: unchanged
}

TEST(LineTransforms, Kinds) {
  const std::vector<TextTransformsCase> cases = {
      {TransformKind::Bullets, "First one. Second one.", "- First one.\n- Second one."},
      {TransformKind::Bullets, "Only one.", "- Only one."},
      {TransformKind::Numbered, "a\n\nb\n", "1. a\n\n2. b\n"},
      {TransformKind::Numbered, "- x\n- y", "1. x\n2. y"},
      {TransformKind::Bullets, "  * item", "  - item"},
      {TransformKind::Bullets, "1234. x\n- y", "- 1234. x\n- y"},
      {TransformKind::Bullets, "\u2022 dot\n3) three", "- dot\n- three"},
      {TransformKind::SortLines, "b\n\n\u00C1\nc", "\u00C1\nb\nc"},
      {TransformKind::SortLines, "2. pear\n1. apple", "1. apple\n2. pear"},
      {TransformKind::ReverseLines, "1. a\n2. b\n3. c", "1. c\n2. b\n3. a"},
      {TransformKind::DedupeLines, "x\nx\n\n\ny\nx", "x\n\n\ny"},
      {TransformKind::RemoveBlankLines, "a\n\n \nb", "a\nb"},
      {TransformKind::TidySpacing, "  a \t b  \n", "a b\n"},
      {K(200), "  a \t b  \n", "a b\n"},
      {TransformKind::ReverseLines, "a\r\nb\r\n", "b\r\na\r\n"},
      {TransformKind::Bullets, "One. Two.\r\n", "- One.\r\n- Two.\r\n"},
  };
  for (const TextTransformsCase& c : cases) {
    EXPECT_EQ(apply_text_transform(c.kind, c.input), c.expected)
        << "kind " << int(c.kind) << " of \"" << c.input << "\"";
  }
}

TEST(LineTransforms, Markers) {
  const ListMarker bullet = parse_list_marker("  -\titem");
  EXPECT_EQ(bullet.indent, "  ");
  EXPECT_EQ(bullet.content, "item");
  EXPECT_FALSE(bullet.numbered);
  EXPECT_TRUE(parse_list_marker("12) x").numbered);
  EXPECT_FALSE(parse_list_marker("12.x").numbered);
  EXPECT_EQ(parse_list_marker("-x").content, "-x");
  EXPECT_EQ(prefix_line("   ", "- "), "   ");
  const std::vector<std::string> mixed = {"1. a", "b"};
  EXPECT_EQ(renumber_lines(mixed), mixed);
}

TEST(TextTransforms, SameResultsFromEightThreads) {
  const std::vector<std::pair<TransformKind, std::string>> inputs = {
      {TransformKind::Sentence, "HELLO world. we met NASA staff."},
      {TransformKind::SnakeCase, "XMLHttpRequest and userName"},
      {TransformKind::SortLines, "b\nÁ\nc\na"},
      {TransformKind::Upper, "straße ΟΔΟΣ"},
  };
  expect_same_from_eight_threads(
      inputs, [](const auto& input) { return apply_text_transform(input.first, input.second); }, 50);
}

}  // namespace
}  // namespace vireth::text

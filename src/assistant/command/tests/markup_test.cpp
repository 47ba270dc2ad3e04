// Format styles rendered as HTML, chat markers, Markdown, or refused, by the target's markup.
#include <gtest/gtest.h>

#include "dictation/spoken_command/action_words.h"
#include "assistant/command/markup.h"

namespace vireth::command {
namespace {

constexpr std::uint8_t kBoldStyle = 0, kItalicStyle = 1, kUnderlineStyle = 2, kStrikeStyle = 3, kHeadingStyle = 4,
                       kBulletStyle = 6, kClearStyle = 8;

struct MarkupCase {
  std::uint8_t markup;
  bool rich_paste;
  std::uint8_t style;
  std::string text;
  std::optional<std::string> existing;
  std::optional<FormattedText> want;  // none: no_formatting_inline
};

TEST(RenderFormatStyle, ByMarkup) {
  const std::vector<MarkupCase> cases = {
      {kMarkupRich, true, kBoldStyle, "a < b & c", std::nullopt, FormattedText{"a < b & c", "<b>a &lt; b &amp; c</b>"}},
      {kMarkupRich, true, kItalicStyle, "one\ntwo", std::nullopt, FormattedText{"one\ntwo", "<i>one<br>two</i>"}},
      {kMarkupRich, true, kBoldStyle, "x", "<i>x</i> &amp;", FormattedText{"x", "<b><i>x</i> &amp;</b>"}},
      {kMarkupRich, false, kBoldStyle, "x", std::nullopt, std::nullopt},
      {kMarkupRich, true, kHeadingStyle, "a<b", "<i>ignored</i>", FormattedText{"a<b", "<h1>a&lt;b</h1>"}},
      {kMarkupRich, true, 5, "s", std::nullopt, FormattedText{"s", "<h2>s</h2>"}},
      {kMarkupMarkdown, false, kUnderlineStyle, "x", std::nullopt, std::nullopt},
      {kMarkupChat, false, kUnderlineStyle, "x", std::nullopt, std::nullopt},
      {kMarkupMarkdown, false, kStrikeStyle, "x y", std::nullopt, FormattedText{"~~x y~~", std::nullopt}},
      {kMarkupMarkdown, false, kBoldStyle, "a\nb", std::nullopt, FormattedText{"**a\nb**", std::nullopt}},
      {kMarkupChat, false, kBoldStyle, " one\ntwo ", std::nullopt, FormattedText{" *one*\n*two* ", std::nullopt}},
      {kMarkupChat, false, kBoldStyle, "  \n ", std::nullopt, std::nullopt},
      {kMarkupChat, false, kHeadingStyle, "x", std::nullopt, std::nullopt},
      {kMarkupMarkdown, false, kHeadingStyle, "one\ntwo", std::nullopt, FormattedText{"# one\ntwo", std::nullopt}},
      {kMarkupPlain, false, kBoldStyle, "x", std::nullopt, std::nullopt},
      {7, true, kBoldStyle, "x", std::nullopt, std::nullopt},  // an unknown markup behaves as plain
      {kMarkupPlain, false, kClearStyle, "x", "<b>x</b>", FormattedText{"x", std::nullopt}},
      {kMarkupRich, true, kClearStyle, "x", "<b>x</b>", FormattedText{"x", std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto got = render_format_style(c.markup, c.rich_paste, c.style, c.text, c.existing);
    const std::string label = std::to_string(c.markup) + "/" + std::to_string(c.style) + " " + c.text;
    if (!c.want) {
      ASSERT_FALSE(got) << label;
      EXPECT_EQ(got.error(), outcome::kNoFormattingInline) << label;
      EXPECT_EQ(command_outcome_name(got.error()), "no_formatting_inline");
    } else {
      ASSERT_TRUE(got) << label;
      EXPECT_EQ(*got, *c.want) << label;
    }
  }
}

TEST(RenderFormatStyle, ListsForEveryMarkupAndUnknownStyles) {
  const auto plain = render_format_style(kMarkupPlain, false, kBulletStyle, "one\ntwo", std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->text, "one\ntwo");
  EXPECT_FALSE(plain->html);
  const auto rich = render_format_style(kMarkupRich, true, kBulletStyle, "one\ntwo", std::nullopt);
  ASSERT_TRUE(rich);
  EXPECT_EQ(rich->text, plain->text);
  ASSERT_TRUE(rich->html);
  EXPECT_NE(rich->html->find("<li>"), std::string::npos) << *rich->html;
  for (std::uint8_t g = 0; g < 4; ++g) EXPECT_FALSE(render_format_style(g, true, 9, "x", std::nullopt)) << int(g);
}

TEST(EscapeHtmlLines, EntitiesOnceAndLineBreaks) {
  EXPECT_EQ(escape_html_lines("a&b<c>\nd"), "a&amp;b&lt;c&gt;<br>d");
  EXPECT_EQ(escape_html_lines("&lt;"), "&amp;lt;");
}

}  // namespace
}  // namespace vireth::command

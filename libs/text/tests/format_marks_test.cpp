// Tests of reading format marks into segments, stripping them, the formats a text uses and the
// chat mark of one format.
#include "text/format_marks.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"

#include <vector>

namespace vireth::text {
namespace {

using Type = FormatSegment::Type;

FormatSegment text(std::string s) { return {Type::Text, FormatKind::Bold, std::move(s)}; }
FormatSegment open(FormatKind k) { return {Type::Open, k, {}}; }
FormatSegment close(FormatKind k) { return {Type::Close, k, {}}; }
FormatSegment brk() { return {Type::Break, FormatKind::Bold, {}}; }

TEST(FormatMarks, HtmlMarks) {
  struct Case {
    const char* text;
    const char* source;
    std::vector<FormatSegment> segments;
  };
  const Case cases[] = {
      {"<b>hi</b>", "", {open(FormatKind::Bold), text("hi"), close(FormatKind::Bold)}},
      {"<b>hi</b>", "see <b> here", {text("<b>hi"), close(FormatKind::Bold)}},
      {"<P>x</P><p>y</p>", "", {text("x"), brk(), text("y")}},
      {"a<br><br>b", "", {text("a"), brk(), brk(), text("b")}},
      {"a<br/>b<br >c", "", {text("a"), brk(), text("b"), brk(), text("c")}},
      {"<b2>x<b-x>", "", {text("<b2>x<b-x>")}},
      {"<em class=\"k\">e</EM>", "", {open(FormatKind::Italic), text("e"), close(FormatKind::Italic)}},
      {"<u>a</ins><del>b</strike>", "",
       {open(FormatKind::Underline), text("a"), close(FormatKind::Underline),
        open(FormatKind::Strikethrough), text("b"), close(FormatKind::Strikethrough)}},
      {"<span>a</span>b", "", {text("a"), text("b")}},
      {"<b x<y>z", "", {text("<b x<y>z")}},
      {"<b", "", {text("<b")}},
      {"&amp; &lt;&gt;&quot;&#39;&apos;&nbsp;!", "", {text("& <>\"'' !")}},
      {"&amp;", "a &amp; b", {text("&amp;")}},
      {"&copy; &AMP;", "", {text("&copy; &AMP;")}},
      {"\\*x\\_ \\q", "", {text("*x_ \\q")}},
      {"\\*x", "\\*", {text("\\*x")}},
      {"x<br>", "", {text("x")}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenize_html_marks(c.text, c.source), c.segments) << c.text;
}

TEST(FormatMarks, EmphasisMarks) {
  struct Case {
    const char* text;
    const char* source;
    std::vector<FormatSegment> segments;
  };
  const Case cases[] = {
      {"**bold** and _it_", "",
       {open(FormatKind::Bold), text("bold"), close(FormatKind::Bold), text(" and "),
        open(FormatKind::Italic), text("it"), close(FormatKind::Italic)}},
      {"snake_case_name", "", {text("snake_case_name")}},
      {"*a\nb*", "", {text("*a\nb*")}},
      {"*!*", "", {text("*!*")}},
      {"** **", "", {text("** **")}},
      {"**bold**", "x **bold** y", {text("**bold**")}},
      {"~~gone~~", "", {open(FormatKind::Strikethrough), text("gone"), close(FormatKind::Strikethrough)}},
      {"__b__", "", {open(FormatKind::Bold), text("b"), close(FormatKind::Bold)}},
      {"2*3*4", "", {text("2*3*4")}},
      {"<b>**x**</b>", "",
       {open(FormatKind::Bold), open(FormatKind::Bold), text("x"), close(FormatKind::Bold),
        close(FormatKind::Bold)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokenize_format_marks(c.text, c.source), c.segments) << c.text;
  }
}

TEST(FormatMarks, DeepNestingStopsAtDepthEight) {
  std::vector<FormatSegment> out;
  parse_emphasis_marks("**a** **b** **c** **d** **e** **f** **g** **h** **i** **j**", "", out, 0);
  std::size_t opens = 0;
  for (const FormatSegment& s : out) opens += s.type == Type::Open;
  // The pieces after each match are read one level deeper; past depth 7 the rest stays text.
  EXPECT_EQ(opens, 8u);
  EXPECT_EQ(out.back(), text(" **i** **j**"));
}

TEST(FormatMarks, StripAndKinds) {
  EXPECT_EQ(strip_format_marks("**Done** <i>now</i>", ""), "Done now");
  EXPECT_EQ(strip_format_marks("plain words, nothing else", ""), "plain words, nothing else");
  EXPECT_EQ(strip_html_marks("**Done** <i>now</i>", ""), "**Done** now");
  EXPECT_EQ(strip_html_marks("<P>x</P><p>y</p>", ""), "x\ny");
  EXPECT_EQ(used_format_kinds("<i>a</i> **b** <em>c</em>", ""),
            (std::vector<FormatKind>{FormatKind::Italic, FormatKind::Bold}));
  EXPECT_TRUE(used_format_kinds("no marks", "").empty());
  EXPECT_EQ(format_segments_to_text({text("a"), open(FormatKind::Bold), brk(), text("b")}), "a\nb");
}

TEST(FormatMarks, ChatMarkOfOneFormat) {
  EXPECT_EQ(format_kind_text(FormatKind::Bold, "  hi\nthere "), "  *hi*\n*there* ");
  EXPECT_EQ(format_kind_text(FormatKind::Italic, "a\n \nb"), "_a_\n \n_b_");
  EXPECT_EQ(format_kind_text(FormatKind::Strikethrough, "x"), "~x~");
  EXPECT_EQ(format_kind_text(FormatKind::Underline, "x"), std::nullopt);
  EXPECT_EQ(format_kind_text(static_cast<FormatKind>(9), "x"), std::nullopt);
  EXPECT_EQ(format_kind_text(FormatKind::Bold, "   "), std::nullopt);
}

TEST(FormatMarks, SameResultsFromEightThreads) {
  const std::string input = "<b>a</b> **b** _c_ &amp; <br> ~~d~~ \\*e";
  expect_same_from_eight_threads([&] { return tokenize_format_marks(input, ""); }, 50);
}

}  // namespace
}  // namespace vireth::text

// Tests of the Markdown reader and its HTML, plain-text and chat-mark writers, the Markdown test
// and the paste payloads.
#include "text/markdown.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"

#include <fstream>
#include <vector>

#include "test_fixtures.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

TEST(Markdown, ToHtml) {
  struct Case {
    const char* text;
    const char* html;
  };
  const Case cases[] = {
      {"", ""},
      {"Hello\nworld", "<p>Hello<br>world</p>"},
      {"a\n\nb", "<p>a</p><p>b</p>"},
      {"- a\n- b\n1. c", "<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>"},
      {"- a\n  - b", "<ul><li>a</li><li>b</li></ul>"},
      {"5. five\n6. six", "<ol><li>five</li><li>six</li></ol>"},
      {"```\ncode <x>\nmore", "<pre><code>code &lt;x&gt;\nmore</code></pre>"},
      {"```\n```", "<pre><code></code></pre>"},
      {"```js\na\n```\nb", "<pre><code>a</code></pre><p>b</p>"},
      {"[mail](mailto:a@b.c)", "<p><a href=\"mailto:a@b.c\">mail</a></p>"},
      {"[x](javascript:alert(1))", "<p>x</p>"},
      {"[x](a b)", "<p>[x](a b)</p>"},
      {"[](u)", "<p>[](u)</p>"},
      {"[a [b](mailto:c)", "<p>[a <a href=\"mailto:c\">b</a></p>"},
      {"[b](https://x.io/?a=1&b=\"2\")", "<p><a href=\"https://x.io/?a=1&amp;b=&quot;2&quot;\">b</a></p>"},
      {"2*3*4", "<p>2*3*4</p>"},
      {"a**b**", "<p>a**b**</p>"},
      {"**b**", "<p><b>b</b></p>"},
      // Escaped delimiters are literal characters: they neither open nor close emphasis.
      {"\\*not bold\\*", "<p>*not bold*</p>"},
      {"*not italic\\*", "<p>*not italic*</p>"},
      {"**not bold\\**", "<p>**not bold**</p>"},
      {"_a\\_ b", "<p>_a_ b</p>"},
      {"*a\\\\*", "<p><i>a\\</i></p>"},
      {"* a *", "<ul><li>a *</li></ul>"},
      {"\\*not\\*", "<p>*not*</p>"},
      {"# Title", "<h1>Title</h1>"},
      {"## Title ##", "<h2>Title</h2>"},
      {"# C#", "<h1>C</h1>"},
      {"###", "<h3></h3>"},
      {"#tag", "<p>#tag</p>"},
      {"####### seven", "<p>####### seven</p>"},
      {"1.x", "<p>1.x</p>"},
      {"1234567890. ten", "<p>1234567890. ten</p>"},
      {"---", "<hr>"},
      {"* * *\ntext", "<hr><p>text</p>"},
      {"*it* and _it_ and ~~gone~~ and `a*b`", "<p><i>it</i> and <i>it</i> and <s>gone</s> and <code>a*b</code></p>"},
      {"snake_case_name", "<p>snake_case_name</p>"},
      {"**a *b* c**", "<p><b>a <i>b</i> c</b></p>"},
      {"``x`", "<p>`<code>x</code></p>"},
      {"x < y & \"z\"", "<p>x &lt; y &amp; &quot;z&quot;</p>"},
      {"\u2022 dot\n+ plus", "<ul><li>dot</li><li>plus</li></ul>"},
      {"line\r\nnext\r\n", "<p>line<br>next</p>"},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_to_html(c.text), c.html) << c.text;
}

// The answer's copy form, held to the same table as the card's own reader.
TEST(Markdown, AnswerPlainTextAsTheCardCopiesIt) {
  const auto path = test_fixtures::source_dir() / "libs/text/tests/answer_plain_text.tsv";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  const auto unescape = [](std::string s) {
    for (std::size_t at; (at = s.find("\\n")) != std::string::npos;) s.replace(at, 2, "\n");
    return s;
  };
  int rows = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || (line.starts_with('#') && line.find('\t') == std::string::npos)) continue;
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const auto text = unescape(line.substr(0, tab));
    EXPECT_EQ(markdown_to_text(text, false), unescape(line.substr(tab + 1))) << line;
    ++rows;
  }
  EXPECT_GE(rows, 10);
}

TEST(Markdown, ToTextAndChatMarks) {
  struct Case {
    const char* text;
    const char* plain;
    const char* chat;
  };
  const Case cases[] = {
      {"", "", ""},
      {"# Title", "Title", "*Title*"},
      {"#", "", ""},
      {"**Bold** and [mail](mailto:a)", "Bold and mail (mailto:a)", "*Bold* and mail (mailto:a)"},
      {"[https://x.io](https://x.io)", "https://x.io", "https://x.io"},
      {"[x](ftp://x)", "x", "x"},
      {"* one\n  + two\n3) three", "- one\n  - two\n3) three", "- one\n  - two\n3) three"},
      {"```\n**raw**\n```\nafter", "**raw**\nafter", "```\n**raw**\n```\nafter"},
      {"a\r\n\r\n_b_ `c` ~~d~~", "a\r\n\r\nb c d", "a\r\n\r\n_b_ `c` ~d~"},
      {"  - - -  ", "- - -", "- - -"},
      {"  indented *text*", "  indented text", "  indented _text_"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(markdown_to_text(c.text, false), c.plain) << c.text;
    EXPECT_EQ(markdown_to_text(c.text, true), c.chat) << c.text;
  }
}

TEST(Markdown, Detection) {
  struct Case {
    const char* text;
    bool markdown;
  };
  const Case cases[] = {
      {"", false},          {"plain words", false},      {"- one item", false},
      {"- one\n- two", true}, {"1. a\n- b", true},       {"a **bold** word", true},
      {"above\n---\nbelow", false}, {"## Head", true},   {"```", true},
      {"2*3*4", false},     {"[a](b)", true},            {"- item with `code`", true},
  };
  for (const Case& c : cases) EXPECT_EQ(looks_like_markdown(c.text), c.markdown) << c.text;
}

TEST(Markdown, PastePayload) {
  const std::string md = "**Hi** there";
  PastePayload p = markdown_paste_payload(TextTarget::Rich, true, md);
  EXPECT_EQ(p.plain, "Hi there");
  EXPECT_EQ(p.html, "<p><b>Hi</b> there</p>");
  EXPECT_FALSE(markdown_paste_payload(TextTarget::Rich, false, md).html.has_value());
  p = markdown_paste_payload(TextTarget::Rich, true, "no marks here");
  EXPECT_EQ(p.plain, "no marks here");
  EXPECT_FALSE(p.html.has_value());
  EXPECT_EQ(markdown_paste_payload(TextTarget::ChatMarks, true, md).plain, "*Hi* there");
  EXPECT_EQ(markdown_paste_payload(TextTarget::Markdown, true, md).plain, md);
  EXPECT_FALSE(markdown_paste_payload(TextTarget::Markdown, true, md).html.has_value());
  EXPECT_EQ(markdown_paste_payload(TextTarget::Plain, true, md).plain, "Hi there");
  p = markdown_paste_payload(static_cast<TextTarget>(9), true, md);
  EXPECT_EQ(p.plain, "Hi there");
  EXPECT_FALSE(p.html.has_value());
}

TEST(Markdown, CopyHtmlOnlyForMarkdown) {
  EXPECT_EQ(markdown_copy_html("**Hi** there"), "<p><b>Hi</b> there</p>");
  EXPECT_EQ(markdown_copy_html("plain words"), std::nullopt);
}

TEST(Markdown, LineClassesAndInlineNodes) {
  const MarkdownLine ordered = classify_markdown_line("  12) item");
  EXPECT_EQ(ordered.kind, MarkdownLine::Kind::Ordered);
  EXPECT_EQ(ordered.indent, "  ");
  EXPECT_EQ(ordered.marker, "12)");
  EXPECT_EQ(ordered.text, "item");
  EXPECT_EQ(classify_markdown_line(" \t ").kind, MarkdownLine::Kind::Blank);
  EXPECT_EQ(classify_markdown_line("  ~~~ info").kind, MarkdownLine::Kind::Fence);

  const std::u32string chars = to_scalars("x *a* y");
  EXPECT_TRUE(parse_markdown_inline(chars, 3, 3).empty());
  // The range starts inside the text: the character before it still counts.
  const std::u32string glued = to_scalars("a*b*");
  const auto nodes = parse_markdown_inline(glued, 1, 4);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].kind, MarkdownInline::Kind::Text);
  EXPECT_EQ(nodes[0].text, "*b*");
  const auto link = parse_markdown_inline(to_scalars("[t](HTTP://X)"), 0, 13);
  ASSERT_EQ(link.size(), 1u);
  EXPECT_EQ(link[0].url, "HTTP://X");
  EXPECT_TRUE(link[0].safe);
  EXPECT_EQ(escape_html("<a href='x'>&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
}

TEST(Markdown, ListMarkers) {
  const std::pair<std::string, bool> markers[] = {
      {"  12. Milk", true}, {"\u2022 Eggs", true}, {"", false}, {". Milk", false}, {"1.2 litres", false}, {"3 eggs", false},
  };
  for (const auto& [text, expected] : markers) EXPECT_EQ(starts_with_list_marker(text), expected) << text;
}

TEST(Markdown, SameResultsFromEightThreads) {
  const std::string md = "# T\n- **a** [l](https://x.io)\n- b\n```\n<c>\n```\n*i* ~~s~~";
  expect_same_from_eight_threads(
      [&] { return std::vector<std::string>{markdown_to_html(md), markdown_to_text(md, true)}; }, 50);
}

}  // namespace
}  // namespace vireth::text

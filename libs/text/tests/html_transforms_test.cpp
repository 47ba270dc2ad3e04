// Tests of the text transforms inside HTML, letter case from a target, the docs identifier
// cleanup and the title-case rule.
#include "text/html_transforms.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"

#include <vector>

#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

constexpr std::uint32_t kUpper = 0;
constexpr std::uint32_t kLower = 1;

TEST(TransformHtmlText, KeepsMarkupAndEntities) {
  struct Case {
    std::uint32_t kind;
    const char* html;
    const char* expected;
  };
  const Case cases[] = {
      {kUpper, "<p class=\"a\">caf&eacute; &amp; t&#233;</p>",
       "<p class=\"a\">CAF&#xC9; &amp; T&#xC9;</p>"},
      // An unknown entity reaches the transform as U+FFFC and comes back as written.
      {kUpper, "a&foo;b", "A&foo;B"},
      {kUpper, "<a title=\"x>y\">go</a>", "<a title=\"x>y\">GO</a>"},
      {kUpper, "<a title=x>go</a>", "<a title=x>GO</a>"},
      {kUpper, "<script>var x;</script>ok<style>p{}</style>", "<script>var x;</script>OK<style>p{}</style>"},
      {kUpper, "<SCRIPT>a</Script>b", "<SCRIPT>a</Script>B"},
      {kUpper, "<script/>ab", "<script/>AB"},
      {kUpper, "a < b", "A < B"},
      // A less-than sign before a letter with no tag end after it is text too.
      {kUpper, "if a<b then", "IF A<B THEN"},
      {kUpper, "<i>x</i> a<b", "<i>X</i> A<B"},
      {kUpper, "text <div", "TEXT <DIV"},
      {kUpper, "<!-- note -->x<![CDATA[y]]>", "<!-- note -->X<![CDATA[y]]>"},
      {kUpper, "&#x110000;&#xD800;&#99999999999;", "&#x110000;&#xD800;&#99999999999;"},
      {kUpper, "&lt;b&gt; AT&T", "&lt;B&gt; AT&T"},
      {kLower, "<b>HELLO</b> &Eacute;T&Eacute;", "<b>hello</b> &#xE9;t&#xE9;"},
      // An entity whose character is unchanged keeps its entity text.
      {kUpper, "&quot;x&quot;", "&quot;X&quot;"},
      {kUpper, "\xC3\x9F", "SS"},
      // A malformed byte is kept as it stood.
      {kUpper, "a\xFF" "b", "A\xFF" "B"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> out = transform_html_text(c.kind, c.html);
    ASSERT_TRUE(out.has_value()) << c.html;
    EXPECT_EQ(*out, c.expected) << c.html;
  }
}

TEST(TransformHtmlText, UnreadableFragmentsGiveNone) {
  for (const char* html : {"<!-- note", "<![CDATA[x", "<script>x", "<style>p{}", "<a title=\"x>"}) {
    EXPECT_FALSE(transform_html_text(kUpper, html).has_value()) << html;
  }
  EXPECT_EQ(transform_html_text(kUpper, ""), "");
}

TEST(TransformHtmlText, BlockTagsStartNewSegments) {
  constexpr std::uint32_t kSentence = 3;
  EXPECT_EQ(transform_html_text(kSentence, "<p>the end</p><p>of it</p>"),
            "<p>The end</p><p>Of it</p>");
  // An inline tag does not start a segment.
  EXPECT_EQ(transform_html_text(kSentence, "one <b>two</b> three"), "One <b>two</b> three");
  constexpr std::uint32_t kTitle = 2;
  EXPECT_EQ(transform_html_text(kTitle, "<p>war of</p><p>the worlds</p>"),
            "<p>War Of</p><p>The Worlds</p>");
  EXPECT_EQ(transform_html_text(kTitle, "lord <i>of</i> the rings"), "Lord <i>of</i> the Rings");
}

TEST(ApplyLetterCase, TakesTheTargetsLetters) {
  struct Case {
    const char* text;
    const char* target;
    bool markup;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"hello, world", "Hello World", false, "Hello, World"},
      {"hello, world", "Hello", false, std::nullopt},
      {"hello, world", "Hallo World", false, std::nullopt},
      {"hello", "Hello World", false, std::nullopt},
      {"<b>ab</b>", "AB", true, "<b>AB</b>"},
      {"<b>ab</b>", "AB", false, std::nullopt},
      {"caf&eacute; au lait", "CAFÉ AU LAIT", true, std::nullopt},
      {"café au lait", "CAFÉ AU LAIT", false, "CAFÉ AU LAIT"},
      {"x &amp; y", "X Y", true, "X &amp; Y"},
      {"straße", "STRASSE", false, std::nullopt},
      {"", "", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply_letter_case(c.text, c.target, c.markup), c.expected) << c.text << " / "
                                                                          << c.target;
  }
}

TEST(StripDocsGuid, RemovesTheIdentifierAttribute) {
  EXPECT_EQ(strip_docs_guid("<b id=\"docs-internal-guid-1a2b\">x</b>"), "<b >x</b>");
  EXPECT_EQ(strip_docs_guid("<b id=\"docs-internal-guid-1\"><i id=\"docs-internal-guid-2\">y"),
            "<b ><i >y");
  EXPECT_EQ(strip_docs_guid("<b id=\"docs-internal-guid-1a2b>x</b>"), "<b ");
  EXPECT_EQ(strip_docs_guid("<b id=\"main\">x</b>"), "<b id=\"main\">x</b>");
}

// Title case over the given words of a text; returns the joined outputs.
std::string title_case(std::u32string_view chars, const std::vector<TransformWord>& words,
                       const std::vector<bool>& skip) {
  std::vector<std::string> out;
  for (char32_t c : chars) {
    std::string s;
    append_char(s, c);
    out.push_back(s);
  }
  title_case_words(chars, words, skip, out);
  std::string joined;
  for (const std::string& s : out) joined += s;
  return joined;
}

// The words of a text split at spaces, each in `segment`.
std::vector<TransformWord> words_of(std::u32string_view chars, std::size_t segment = 0) {
  std::vector<TransformWord> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= chars.size(); ++i) {
    if (i == chars.size() || chars[i] == U' ') {
      if (i > start) words.push_back({start, i, segment});
      start = i + 1;
    }
  }
  return words;
}

TEST(TitleCaseWords, SmallWordsInsideARun) {
  struct Case {
    std::u32string text;
    std::string expected;
  };
  const Case cases[] = {
      {U"the lord of the rings", "The Lord of the Rings"},
      {U"of", "Of"},
      {U"a tale to tell the", "A Tale to Tell The"},
      {U"ROCK AND ROLL", "Rock and Roll"},
      {U"3rd time", "3rd Time"},
      {U"stra\u00DFe \u00DFig", "Stra\u00DFe SSig"},
      {U"\u039F\u0394\u039F\u03A3 road", "\u039F\u03B4\u03BF\u03C2 Road"},
  };
  for (const Case& c : cases) {
    const auto words = words_of(c.text);
    EXPECT_EQ(title_case(c.text, words, std::vector<bool>(words.size(), false)), c.expected)
        << c.expected;
  }
}

TEST(TitleCaseWords, RunsAndSkippedWords) {
  const std::u32string text = U"war of worlds";
  std::vector<TransformWord> words = words_of(text);
  // "of" ends the first run and so is capitalised.
  words[2].segment = 1;
  EXPECT_EQ(title_case(text, words, {false, false, false}), "War Of Worlds");
  EXPECT_EQ(title_case(U"NASA rules", words_of(U"NASA rules"), {true, false}), "NASA Rules");
}

TEST(HtmlTransforms, SameResultsFromEightThreads) {
  const std::string html = "<p>caf&eacute; <b>the end</b> &foo; t&#233;</p><div>of it</div>";
  ASSERT_TRUE(transform_html_text(3, html).has_value());
  expect_same_from_eight_threads([&] { return transform_html_text(3, html); }, 50);
}

}  // namespace
}  // namespace vireth::text

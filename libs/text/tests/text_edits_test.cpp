// Tests of the edits on plain text, the segmenters, the phrase finder, the HTML writer and the
// edge helpers.
#include "text/text_edits.h"
#include "text/text_edges.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"


namespace vireth::text {
namespace {

struct EditCase {
  std::string text;
  TextEdit edit;
  std::string expected;
};

TEST(TextEdits, TextResults) {
  const std::vector<EditCase> cases = {
      {"Hello there, world.", DeleteLastWords{1}, "Hello there."},
      {"Hi.", DeleteLastWords{5}, "."},
      {"One. Two. Three.", DeleteLastSentences{2}, "One."},
      {"One.\n\nTwo.\n\n", DeleteLastParagraph{}, "One."},
      {"Just one paragraph.", DeleteLastParagraph{}, ""},
      {"a\nb", DeleteLastParagraph{}, "a"},
      {"I like red", DeletePhrase{"red"}, "I like"},
      {"the red, car", DeletePhrase{"red"}, "the, car"},
      {"the red car", DeletePhrase{"red"}, "the car"},
      {"Monday is fine.", ReplacePhrase{"monday", " tuesday "}, "Tuesday is fine."},
      {"See you Monday.", ReplacePhrase{"monday", "tuesday"}, "See you tuesday."},
      {"Fine. Monday then.", ReplacePhrase{"monday", "tuesday"}, "Fine. Tuesday then."},
      {"See you tomorrow.", ReplacePhrase{"tomorow", "later"}, "See you later."},
      {"Bye thanks", InsertText{"and", "thanks", true}, "Bye and thanks"},
      {"Bye thanks", InsertText{" again ", "thanks", false}, "Bye thanks again"},
      {"Bye thanks", InsertText{"  ", "thanks", true}, "Bye thanks"},
      {"make it LOUD now", TransformPhrase{"loud", TransformKind::Lower}, "make it loud now"},
      {"keep it loud", TransformPhrase{"loud", TransformKind::SnakeCase}, "keep it loud"},
      {"Straße here", TransformPhrase{"straße", TransformKind::Upper}, "STRASSE here"},
  };
  for (const EditCase& c : cases) {
    const auto result = apply_edit(c.text, c.edit);
    ASSERT_TRUE(result.has_value()) << c.text << " edit " << c.edit.index();
    EXPECT_EQ(result->text, c.expected) << c.text << " edit " << c.edit.index();
  }
}

TEST(TextEdits, Errors) {
  const std::vector<std::pair<std::string, TextEdit>> not_found = {
      {"the cat", DeletePhrase{"dog"}},       {"the the", ReplacePhrase{"teh", "x"}},
      {"I receive", SelectPhrase{"recieve"}}, {"hello", InsertText{"x", "bye", true}},
      {"hello", FormatPhrase{"bye"}},         {"hello", TransformPhrase{"", TransformKind::Upper}},
  };
  for (const auto& [text, edit] : not_found)
    EXPECT_EQ(apply_edit(text, edit).error(), EditError::PhraseNotFound) << text;
  const std::vector<std::pair<std::string, TextEdit>> nothing = {
      {"", DeleteLastWords{1}},    {"words", DeleteLastWords{0}}, {" \n ", DeleteLastSentences{1}},
      {"a.", DeleteLastSentences{0}}, {"  \n", DeleteLastParagraph{}}, {"", SelectLastSentence{}},
  };
  for (const auto& [text, edit] : nothing)
    EXPECT_EQ(apply_edit(text, edit).error(), EditError::NothingToEdit) << text;
}

TEST(TextEdits, SelectionsMatchesAndHtml) {
  const auto twice = apply_edit("red and red", SelectPhrase{"red"});
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->selection, (CharRange{8, 11}));
  EXPECT_EQ(twice->other_matches, 2u);
  EXPECT_EQ(twice->text, "red and red");

  const auto once = apply_edit("a red car", DeletePhrase{"red"});
  EXPECT_FALSE(once->other_matches.has_value());

  const auto last = apply_edit("Über. Zwei drei!", SelectLastSentence{});
  EXPECT_EQ(last->selection, (CharRange{6, 16}));
  EXPECT_FALSE(last->other_matches.has_value());

  const auto bold = apply_edit("a < b & c", FormatPhrase{"b", false, FormatStyle::Bold});
  EXPECT_EQ(bold->html, "a &lt; <b>b</b> &amp; c");
  EXPECT_EQ(bold->changed_range, (CharRange{4, 5}));
  EXPECT_EQ(bold->text, "a < b & c");
  EXPECT_FALSE(apply_edit("a b", FormatPhrase{"b", true, FormatStyle::Bold})->html);
  EXPECT_FALSE(apply_edit("a b", FormatPhrase{"b", false, FormatStyle::Heading})->html);
}

TEST(TextEdits, Segmenters) {
  EXPECT_EQ(sentence_spans("Mr. Smith arrived. He sat.").size(), 2u);
  EXPECT_EQ(sentence_spans("e.g. this").size(), 1u);
  EXPECT_EQ(sentence_spans("Pi is 3.5 now. Yes").size(), 2u);
  EXPECT_EQ(sentence_spans("He said \"why?\u201D and left").size(), 2u);
  const auto closing = sentence_spans("\u201CReally?\u201D Yes.");
  ASSERT_EQ(closing.size(), 2u);
  EXPECT_EQ(closing[0], (CharRange{0, 9}));
  const auto lines = sentence_spans("one  \ntwo");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (CharRange{0, 3}));

  const auto words = word_spans(U"don't it\u2019s well-known -x x- Été");
  std::vector<std::string> folded;
  for (const auto& w : words) folded.push_back(w.folded);
  EXPECT_EQ(folded, (std::vector<std::string>{"don't", "it's", "well-known", "x", "x", "ete"}));

  EXPECT_EQ(find_phrase("the the cat", "the").size(), 2u);
  EXPECT_TRUE(find_phrase("teh", "the").empty());
  EXPECT_TRUE(find_phrase("two words", "").empty());
}

TEST(TextEdits, HtmlWriterAndEdges) {
  EXPECT_EQ(escape_html_text("a\"b'\n<&>"), "a\"b'<br>&lt;&amp;&gt;");
  EXPECT_EQ(wrap_span_in_tag("x y", 2, 3, 'i'), "x <i>y</i>");
  EXPECT_EQ(wrap_span_in_tag("x y", 2, 3, '"'), "x y");
  const TextEdges e = edge_trim("  hi  \n");
  EXPECT_EQ(e.leading, "  ");
  EXPECT_EQ(e.core, "hi");
  EXPECT_EQ(e.trailing, "  \n");
  EXPECT_EQ(concat_three(e.leading, " hello ", e.trailing), "  hello  \n");
  const TextEdges blank = edge_trim(" \t");
  EXPECT_EQ(blank.leading, " \t");
  EXPECT_TRUE(blank.core.empty());
  EXPECT_TRUE(blank.trailing.empty());
}

TEST(TextEdits, SameResultsFromEightThreads) {
  const std::vector<EditCase> cases = {
      {"Hello there, world.", DeleteLastWords{1}, ""},
      {"Monday is fine. See you Monday.", ReplacePhrase{"monday", "tuesday"}, ""},
      {"Mr. Smith arrived. He sat.", DeleteLastSentences{1}, ""},
  };
  expect_same_from_eight_threads(cases, [](const EditCase& c) { return apply_edit(c.text, c.edit)->text; }, 50);
}

}  // namespace
}  // namespace vireth::text

// Tests of the shared matching helpers and the text pieces beside them.
#include "text/shape/matching.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "text/helper_aliases.h"
#include "text/shape/text_pieces.h"

namespace vireth::text::shape {
namespace {

TEST(Matching, FoldHyphensForMatch) {
  EXPECT_EQ(fold_hyphens_for_match("Well-known  E-MAIL!"), " well known e mail ");
  EXPECT_EQ(fold_hyphens_for_match(""), " ");
  EXPECT_EQ(fold_hyphens_for_match("?!"), " ");
  EXPECT_EQ(fold_hyphens_for_match("Caf\u00E9 \u2018quoted\u2019 don\u2019t"), " cafe quoted don't ");
}

TEST(Matching, PhraseTestsMatchWholeWords) {
  const std::string padded = fold_hyphens_for_match("Can you help me");
  const std::vector<std::string_view> hits = {"help me"};
  const std::vector<std::string_view> word = {"help"};
  const std::vector<std::string_view> last = {"me"};
  const std::vector<std::string_view> inside = {"elp me"};
  EXPECT_TRUE(contains_any_phrase(padded, hits));
  EXPECT_TRUE(contains_any_phrase(padded, word));
  EXPECT_TRUE(contains_any_phrase(padded, last));
  EXPECT_FALSE(contains_any_phrase(padded, inside));
  EXPECT_FALSE(contains_any_phrase(padded, {}));
  const std::vector<std::string_view> prefixes = {"hel", "can"};
  EXPECT_TRUE(starts_with_any("candle", prefixes));
  EXPECT_FALSE(starts_with_any("Can", prefixes));
  EXPECT_FALSE(starts_with_any("anything", {}));
  const std::vector<std::string_view> empty_prefix = {""};
  EXPECT_TRUE(starts_with_any("anything", empty_prefix));
}

TEST(Matching, WordsAreViewsAtWhiteSpace) {
  const std::string text = " one\u00A0two\tthree  ";
  const auto words = split_words(text);
  EXPECT_EQ(words, (std::vector<std::string_view>{"one", "two", "three"}));
  EXPECT_EQ(words[0].data(), text.data() + 1);
  EXPECT_EQ(take_words(text, 6).size(), 3u);
  EXPECT_EQ(take_words(text, 2), (std::vector<std::string_view>{"one", "two"}));
  EXPECT_TRUE(take_words(text, 0).empty());
  EXPECT_TRUE(split_words(" \u3000 ").empty());
}

TEST(Matching, NormaliseText) {
  EXPECT_EQ(normalise_text("  What\u2019s  \u201Cup\u201D? "), "what's up ?");
  EXPECT_EQ(normalise_text("`Quoted\" \u2018words\u2019 \u00C9t\u00E9-Ok"), "'quoted 'words' \u00E9t\u00E9-ok");
  EXPECT_EQ(normalise_text(" \t "), "");
  EXPECT_EQ(normalise_text("\u03A3\u039F\u03A3"), "\u03C3\u03BF\u03C2");  // a final sigma
}

TEST(Matching, BlankOutChars) {
  EXPECT_EQ(blank_out_chars("Hi, you! Ok?", U"?.,!;:"), "Hi  you  Ok ");
  EXPECT_EQ(blank_out_chars("a\u2014b\u2014c", U"\u2014"), "a b c");
  EXPECT_EQ(blank_out_chars("", U"?"), "");
}

TEST(Matching, LeadingSentences) {
  const std::string text = "Hi there. Version 2.5 is out!Next\nLine one\n\nEnd";
  EXPECT_EQ(leading_sentences(text, 10),
            (std::vector<std::string>{"Hi there.", "Version 2.5 is out!Next", "Line one", "End"}));
  EXPECT_EQ(leading_sentences("One. Two. Three.", 2), (std::vector<std::string>{"One.", "Two."}));
  EXPECT_EQ(leading_sentences("Wait... what?!", 10), (std::vector<std::string>{"Wait...", "what?!"}));
  EXPECT_TRUE(leading_sentences("", 10).empty());
  EXPECT_TRUE(leading_sentences("Some text.", 0).empty());
  EXPECT_EQ(split_sentences("a. b. c.", std::numeric_limits<std::size_t>::max()).size(), 3u);
}

TEST(Matching, CapitaliseFirst) {
  EXPECT_EQ(capitalise_first("\u00DFeta"), "SSeta");
  EXPECT_EQ(capitalise_first(""), "");
  EXPECT_EQ(capitalise_first("hello world"), "Hello world");
  EXPECT_EQ(capitalise_first("\u00E9t\u00E9"), "\u00C9t\u00E9");
  EXPECT_EQ(capitalise_first("3 apples"), "3 apples");
  EXPECT_EQ(capitalise_first("\u6F22\u5B57"), "\u6F22\u5B57");
  EXPECT_EQ(fold_accents("word"), "Word");
}

TEST(TextPieces, LinesAndReplacements) {
  EXPECT_EQ(collect_lines("a\r\nb\n"), (std::vector<std::string>{"a\r", "b", ""}));
  EXPECT_EQ(collect_lines(""), (std::vector<std::string>{""}));
  EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
  EXPECT_EQ(capitalise_first_char("\u00C9", "t\u00E9"), "\u00C9t\u00E9");
}

}  // namespace
}  // namespace vireth::text::shape

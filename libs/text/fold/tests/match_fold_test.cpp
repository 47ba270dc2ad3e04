// Tests of the matching folds and the whole-word tests of the answer rules.
#include "text/fold/match_fold.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "text/helper_aliases.h"

namespace vireth::text::fold {
namespace {

TEST(MatchFold, FoldForMatch) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "  "},
      {"It's 50% OFF!!", " it 50% off "},
      {"It\u2019s 50% OFF!!", " it 50% off "},
      {"the dogs' bowl", " the dogs bowl "},
      {"Ends with John's", " ends with john's "},
      {"john's car", " john car "},
      {"what's the time", " what the time "},
      {"\u00C7a va?", " \u00E7a va "},
      {"a`b", " a b "},
      {"\u03A3\u039F\u03A3 x", " \u03C3\u03BF\u03C2 x "},
      {"one\ttwo\u00A0three", " one two three "},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(fold_for_match(text), want) << text;
}

TEST(MatchFold, PadForMatch) {
  EXPECT_EQ(pad_for_match("\u00C7a va?"), " ca va ");
  EXPECT_EQ(pad_for_match(""), "  ");
  EXPECT_EQ(pad_for_match("Don't be well-known"), " don t be well known ");
  EXPECT_EQ(pad_for_match("\u2014"), "  ");
}

TEST(MatchFold, MentionsWord) {
  EXPECT_TRUE(mentions_word(" i like cats ", "cat"));
  EXPECT_TRUE(mentions_word(" i like cat ", "cats"));
  EXPECT_TRUE(mentions_word(" the bus ", "bus"));
  EXPECT_TRUE(mentions_word(" two boxes ", "box"));
  EXPECT_TRUE(mentions_word(" new york city ", "new york"));
  EXPECT_FALSE(mentions_word(" busy day ", "bus"));
  EXPECT_FALSE(mentions_word(" a metaphor ", "meta"));
  EXPECT_FALSE(mentions_word(" bu ", "bus"));
  EXPECT_FALSE(mentions_word(" anything ", ""));
}

TEST(MatchFold, NormaliseApostrophes) {
  EXPECT_EQ(normalise_apostrophes("Don`t STOP\u2014\u2018now\u2019"), (std::vector<std::string>{"don't", "stop", "now"}));
  EXPECT_EQ(normalise_apostrophes("50% off-peak, 3.5"), (std::vector<std::string>{"50", "off", "peak", "3", "5"}));
  EXPECT_TRUE(normalise_apostrophes("'' -- ''").empty());
  EXPECT_EQ(apostrophe_folded_words("Rock\u2019n"), (std::vector<std::string>{"rock'n"}));
}

TEST(MatchFold, MentionsNumberOrMonth) {
  EXPECT_FALSE(mentions_number_or_month("See you in May"));
  EXPECT_TRUE(mentions_number_or_month("twenty past"));
  EXPECT_TRUE(mentions_number_or_month("Room 4"));
  EXPECT_TRUE(mentions_number_or_month("Half a DOZEN"));
  EXPECT_FALSE(mentions_number_or_month("zero hour"));
  EXPECT_FALSE(mentions_number_or_month("someone"));
}

}  // namespace
}  // namespace vireth::text::fold

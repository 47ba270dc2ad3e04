// Tests of the talk tokens, the name at a token and the leading-name strip.
#include "text/talk/tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/wake_forms.h"

namespace vireth::text::talk {
namespace {

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  for (const TalkToken& t : tokenise(text)) out.push_back(t.word);
  return out;
}

TEST(TalkTokens, FoldWordsAndKeepWhatStoodBetween) {
  EXPECT_TRUE(tokenise("").empty());
  EXPECT_TRUE(tokenise("?!").empty());
  const auto dont = tokenise("Don\u2019t-stop!");
  ASSERT_EQ(dont.size(), 1u);
  EXPECT_EQ(dont[0].word, "don't-stop");
  EXPECT_EQ(dont[0].before, "");
  EXPECT_EQ(dont[0].end, std::string("Don\u2019t-stop").size());
  const auto well = tokenise("--well,");
  ASSERT_EQ(well.size(), 1u);
  EXPECT_EQ(well[0].word, "well");
  EXPECT_EQ(well[0].before, "--");
  EXPECT_EQ(well[0].start, 2u);
  const auto bark = tokenise("dogs' bark");
  ASSERT_EQ(bark.size(), 2u);
  EXPECT_EQ(bark[0].word, "dogs");
  EXPECT_EQ(bark[0].end, 5u);
  EXPECT_EQ(bark[1].before, " ");
  const auto tis = tokenise("'tis");
  ASSERT_EQ(tis.size(), 1u);
  EXPECT_EQ(tis[0].word, "tis");
  EXPECT_EQ(tis[0].before, "'");
  const auto comma = tokenise("Vireth, make it bold");
  ASSERT_EQ(comma.size(), 4u);
  EXPECT_EQ(comma[1].before, ", ");
  EXPECT_TRUE(has_break(comma[1]));
  EXPECT_FALSE(has_break(comma[2]));
}

TEST(TalkTokens, FoldCaseBeyondAscii) {
  struct Case {
    std::string_view text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"A", {"a"}},
      {"\u00C9", {"\u00E9"}},
      {"\u0130", {"i\u0307"}},  // the full lower-case mapping: two characters
      {"rock'n'roll", {"rock'n'roll"}},
      {"Stra\u00DFe 12b", {"stra\u00DFe", "12b"}},
      {"\u00AAb \u00B5m", {"\u00AAb", "\u00B5m"}},  // below U+00C0: kept as written
  };
  for (const Case& c : cases) EXPECT_EQ(words_of(c.text), c.words) << c.text;
}

TEST(TalkTokens, FindTheNameAtAToken) {
  const auto one = tokenise("hey Vireth");
  EXPECT_EQ(wake_word_at(one, 0), 0u);
  EXPECT_EQ(wake_word_at(one, 1), 1u);
  EXPECT_EQ(wake_word_at(tokenise("vir eth go"), 0), 2u);
  EXPECT_EQ(wake_word_at(tokenise("vir, eth go"), 0), 0u);    // a break splits the pair
  EXPECT_EQ(wake_word_at(tokenise("vir \u2014 eth"), 0), 0u);
  EXPECT_EQ(wake_word_at(tokenise("vir"), 0), 0u);
  for (const std::string_view w : kWakeWords) EXPECT_EQ(wake_word_at(tokenise(w), 0), 1u) << w;
  for (const auto& [a, b] : kWakePairs) {
    EXPECT_EQ(wake_word_at(tokenise(std::string(a) + " " + std::string(b)), 0), 2u) << a << ' ' << b;
  }
}

TEST(TalkTokens, StripALeadingNameBeforeARequest) {
  struct Case {
    std::string_view text;
    std::string_view stripped;
  };
  const Case cases[] = {
      {"hey Vireth, what time is it", "what time is it"},
      {"hey Vireth is great", "hey Vireth is great"},
      {"Vireth tomorrow", "Vireth tomorrow"},
      {"Vireth, tomorrow", "tomorrow"},
      {"Vireth: the weather", "the weather"},
      {"Vireth please read this", "please read this"},
      {"Vireth rocks", "Vireth rocks"},
      {"Vireth, is it raining?", "is it raining?"},
      {"Vireth", "Vireth"},
      {"hey Vireth", "hey Vireth"},
      {"okay vir eth summarise this", "summarise this"},
      {"hey vir eth: write", "write"},
      {"hey there Vireth, what", "hey there Vireth, what"},  // the name must follow the greeting
      {"hello vereth tomorrow", "tomorrow"},                   // a skipped greeting marks the address
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_wake_word(c.text), c.stripped) << c.text;
}

TEST(TalkTokens, TablesHoldTheirWords) {
  EXPECT_EQ(edit_verbs().front(), "make");
  EXPECT_EQ(edit_verbs().back(), "improve");
  EXPECT_TRUE(in_table(kAboutWords, "'s"));
  EXPECT_FALSE(in_table(kRequestOpeners, "Make"));
}

}  // namespace
}  // namespace vireth::text::talk

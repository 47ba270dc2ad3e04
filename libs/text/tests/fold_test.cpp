// Tests of the matching fold, the tokeniser with its clitic splitting, and the phrase lookups.
#include "text/fold.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"

#include <string>
#include <vector>

namespace vireth::text {
namespace {

TEST(Fold, FoldsCaseAccentsQuotesAndSeparators) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Don\u2019t  STOP \u2014 now!", "don't stop now"},
      {"\u00C9l\u00E9onore", "eleonore"},
      {"rock-'n'-roll", "rock n roll"},
      {"e-mail", "e-mail"},
      {"it\u00B4s", "it's"},
      {"co\u2010op co\u2011op", "co-op co-op"},
      {"'tis", "tis"},
      {"well-", "well"},
      {"a  b", "a b"},
      {"a , b", "a b"},
      {"", ""},
      {"\u00C7a", "ca"},
      {"\u00DF", "\u00DF"},
      {"\u0130", "i"},
      {"go\u2192stop 5\u20AC x\u2122y", "go stop 5 x y"},
      {"smile\U0001F600now", "smile now"},
      {"\u6F22\u5B57 ok", "\u6F22\u5B57 ok"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(fold_accents_and_quotes(in), want) << in;
}

TEST(Fold, TrimmedFoldKeepsPunctuation) {
  EXPECT_EQ(fold_accents_trimmed("  S\u2019il Vous Pla\u00EEt, \u00E9t\u00E9 "),
            "s'il vous plait, ete");
  EXPECT_EQ(fold_accents_trimmed("A\u2010B"), "a-b");
}

TEST(Fold, WordCharClass) {
  EXPECT_TRUE(is_word_char(U'a'));
  EXPECT_TRUE(is_word_char(U'7'));
  EXPECT_TRUE(is_word_char(U'\u00E9'));
  EXPECT_TRUE(is_word_char(U'\u0301'));
  EXPECT_TRUE(is_word_char(U'\u6F22'));
  EXPECT_FALSE(is_word_char(U' '));
  EXPECT_FALSE(is_word_char(U'\''));
  EXPECT_FALSE(is_word_char(U'-'));
  EXPECT_FALSE(is_word_char(U'\u00A0'));
  EXPECT_FALSE(is_word_char(U'\u2014'));
  EXPECT_FALSE(is_word_char(U'\u20AC'));
  EXPECT_FALSE(is_word_char(U'\U0001F600'));
  EXPECT_FALSE(is_word_char(U'\u0085'));
}

struct TokenCase {
  std::string text;
  std::vector<std::string> words;
  std::vector<bool> joined;
};

TEST(Tokenise, SplitsClitics) {
  const std::vector<TokenCase> cases = {
      {"l'homme", {"l'", "homme"}, {false, false}},
      {"traduis-le en anglais", {"traduis", "le", "en", "anglais"}, {false, true, false, false}},
      {"trad\u00FAcelo", {"traduce", "lo"}, {false, true}},
      {"e-mail", {"e-mail"}, {false}},
      {"aujourd'hui", {"aujourd'hui"}, {false}},
      {"qu'il", {"qu'", "il"}, {false, false}},
      {"s'il vous pla\u00EEt", {"s'", "il", "vous", "plait"}, {false, false, false, false}},
      {"ponlas", {"pon", "las"}, {false, true}},
      {"corr\u00EDgemelo", {"corrigemelo"}, {false}},
      {"peux-tu", {"peux", "tu"}, {false, true}},
      {"donne-le-moi", {"donne", "le", "moi"}, {false, true, true}},
      {"Make it bold!", {"make", "it", "bold"}, {false, false, false}},
  };
  for (const TokenCase& c : cases) {
    const std::vector<WordToken> tokens = tokenise_words(c.text);
    ASSERT_EQ(token_texts(tokens), c.words) << c.text;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens[i].joined, c.joined[i]) << c.text << " token " << i;
      EXPECT_EQ(tokens[i].index, i);
    }
  }
}

TEST(Tokenise, SpansAndClauseBreaks) {
  const std::string text = "red, green";
  const std::vector<WordToken> tokens = tokenise_words(text);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_FALSE(tokens[0].after_break);
  EXPECT_TRUE(tokens[1].after_break);
  EXPECT_EQ(text.substr(tokens[1].start, tokens[1].end - tokens[1].start), "green");

  EXPECT_TRUE(tokenise_words(", first")[0].after_break);
  EXPECT_TRUE(tokenise_words("a\u060Cb")[1].after_break);

  const std::string spanish = "trad\u00FAcelo";
  const std::vector<WordToken> split = tokenise_words(spanish);
  EXPECT_EQ(spanish.substr(split[0].start, split[0].end - split[0].start), "trad\u00FAce");
  EXPECT_EQ(split[1].start, split[0].end);
  const std::string french = "peux\u2010tu";
  const std::vector<WordToken> hyphen = tokenise_words(french);
  EXPECT_EQ(french.substr(hyphen[1].start, hyphen[1].end - hyphen[1].start), "tu");
  EXPECT_TRUE(tokenise_words("").empty());
}

TEST(Tokenise, SpanTextQuotesTheSpeaker) {
  const std::string text = "Make it bold!";
  const std::vector<WordToken> tokens = tokenise_words(text);
  EXPECT_EQ(span_text(tokens, text), "Make it bold");
  const std::vector<WordToken> gapped = {tokens[0], tokens[2]};
  EXPECT_EQ(span_text(gapped, text), "Make bold");
  const std::string quoted = "say \"Caf\u00E9\" (now).";
  EXPECT_EQ(span_text(tokenise_words(quoted), quoted), "say \"Caf\u00E9\" (now");
  EXPECT_EQ(span_text({}, text), "");
}

TEST(PhraseLookup, LongestPhraseAtStartAndEnd) {
  const PhraseList phrases = {{"can", "you"}, {"can", "you", "please"}, {"please"}, {}};
  const std::vector<std::string> words = {"can", "you", "please", "bold", "please"};
  EXPECT_EQ(longest_phrase_at(words, 0, phrases), 3u);
  EXPECT_EQ(longest_phrase_at(words, 2, phrases), 1u);
  EXPECT_EQ(longest_phrase_at(words, 3, phrases), std::nullopt);
  EXPECT_EQ(longest_phrase_at(words, 5, phrases), std::nullopt);
  EXPECT_EQ(longest_phrase_at_end(words, 5, phrases), 1u);
  EXPECT_EQ(longest_phrase_at_end(words, 3, phrases), 3u);
  EXPECT_EQ(longest_phrase_at_end(words, 2, phrases), 2u);
  EXPECT_EQ(longest_phrase_at_end(words, 0, phrases), std::nullopt);
}

TEST(PhraseLookup, WithoutWordsAndEditDistance) {
  const WordSet glue = {"the", "it"};
  const std::vector<std::string> words = {"make", "it", "the", "best"};
  EXPECT_EQ(without_words_in(words, glue), (std::vector<std::string>{"make", "best"}));
  EXPECT_TRUE(without_words_in(std::vector<std::string>{"it"}, glue).empty());
  EXPECT_EQ(edit_distance("grammar", "gramar"), 1u);
  EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
  EXPECT_EQ(edit_distance("\u00E9t\u00E9", "ete"), 2u);
  EXPECT_EQ(edit_distance("", "abc"), 3u);
}

TEST(CliticTables, CountsAndEntries) {
  const CliticTables& t = clitic_tables();
  EXPECT_EQ(t.elision_prefixes.size(), 9u);
  EXPECT_EQ(t.hyphen_clitics.size(), 23u);
  EXPECT_EQ(t.enclitic_endings.size(), 8u);
  EXPECT_EQ(t.enclitic_stems.size(), 34u);
  EXPECT_EQ(t.elision_prefixes.back(), "qu");
  EXPECT_EQ(t.enclitic_endings.front(), "los");
  EXPECT_EQ(t.enclitic_endings.back(), "me");
  EXPECT_EQ(t.enclitic_stems[12], "anade");  // stored folded
  EXPECT_EQ(t.hyphen_clitics.back(), "nos");
}

TEST(Fold, SameResultsFromEightThreads) {
  const std::vector<std::string> inputs = {"Tradúcelo al inglés, por favor", "donne-le-moi",
                                           "qu'il Éléonore", "Don’t STOP"};
  expect_same_from_eight_threads(
      inputs,
      [](const std::string& s) {
        std::string line = fold_accents_and_quotes(s);
        for (const std::string& w : token_texts(tokenise_words(s))) line += "|" + w;
        return line;
      },
      50);
}

}  // namespace
}  // namespace vireth::text

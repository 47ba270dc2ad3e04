// Tests of the edited output check and of the number-word lexicon it reads.
#include "text/number_lexicon.h"
#include "text/output_check.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"

namespace vireth::text {
namespace {

using Failure = OutputCheckFailure;

TEST(NumberLexicon, CountsAndValues) {
  const NumberLexicon& lex = number_lexicon();
  EXPECT_EQ(lex.words.size(), 600u);
  EXPECT_EQ(lex.max_words, 4u);
  EXPECT_EQ(lex.ambiguous.size(), 17u);
  EXPECT_TRUE(lex.ambiguous.contains("tres"));
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"zéro", 0},      {"Zéro", 0},         {"zero", 0},        {"dreißig", 30},      {"dreissig", 30},
      {"veintiún", 21}, {"veintiuno", 21},  {"fünf", 5},        {"funf", 5},          {"vingt-deux", 22},
      {"vingt deux", 22}, {"Vingt-Deux", 22}, {"quatre-vingt-dix-sept", 97}, {"quatre-vingts", 80},
      {"soixante-et-onze", 71}, {"soixante onze", 71}, {"einundzwanzig", 21}, {"treinta y una", 31},
      {"treinta y uno", 31}, {"vinte e duas", 22}, {"vinte e dois", 22}, {"septante-trois", 73},
      {"ninety nine", 99}, {"quatorze", 14}, {"dezasseis", 16}};
  for (const auto& [phrase, value] : cases) {
    const auto it = lex.words.find(lexicon_key(phrase));
    ASSERT_NE(it, lex.words.end()) << phrase;
    EXPECT_EQ(it->second, value) << phrase;
  }
}

TEST(NumberWords, SureAndAmbiguous) {
  EXPECT_EQ(number_words("ein und zwanzig"), (NumberWordValues{{20}, {1}}));
  EXPECT_EQ(number_words("two hundred"), (NumberWordValues{{2, 100}, {}}));
  EXPECT_EQ(number_words("a hundred, vingt et un; one hundred"), (NumberWordValues{{100, 21, 100}, {}}));
  EXPECT_EQ(number_words("un, one, elf, once, tres"), (NumberWordValues{{}, {1, 1, 11, 11, 3}}));
  EXPECT_EQ(number_words("twenty-one."), (NumberWordValues{{21}, {}}));
}

TEST(NumberTokens, Readings) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> plain = {
      {"2024", {"2024", "2024"}},           {"007", {"007", "7"}},
      {"1,234", {"1,234", "1234", "1.234"}}, {"1.234,5", {"1.234,5", "1234.5"}},
      {"3.50", {"3.50", "3.5"}},             {"3,5", {"3,5", "3.5"}},
      {"3.000", {"3.000", "3000", "3"}},     {"1.234.567", {"1.234.567", "1234567", "1234.567"}},
      {"1,23,456", {"1,23,456"}},            {"0.50", {"0.50", "0.5"}},
      {"12.", {"12", "12"}}};
  for (const auto& [written, readings] : plain) {
    const std::vector<NumberToken> tokens = number_tokens(written);
    ASSERT_EQ(tokens.size(), 1u) << written;
    EXPECT_EQ(tokens[0].kind, NumberToken::Kind::Plain) << written;
    EXPECT_EQ(tokens[0].readings, readings) << written;
  }
  const std::vector<std::pair<std::string, std::string>> clocks = {
      {"09:05", "9:05"}, {"10:30:00", "10:30:00"}, {"1.5:30", "1:5:30"}};
  for (const auto& [written, clock] : clocks) {
    const std::vector<NumberToken> tokens = number_tokens(written);
    ASSERT_EQ(tokens.size(), 1u) << written;
    EXPECT_EQ(tokens[0].kind, NumberToken::Kind::Clock) << written;
    EXPECT_EQ(tokens[0].clock, clock) << written;
  }
  EXPECT_EQ(number_tokens("1 234").size(), 2u);
  EXPECT_EQ(strip_leading_zeros("000"), "0");
}

struct SurviveCase {
  std::string source;
  std::string reply;
  OutputCheckOptions options;
  std::optional<Failure> failure;  // none: passes
};

TEST(NumbersSurvive, Numbers) {
  const OutputCheckOptions values{};
  const OutputCheckOptions counts{true, false, false};
  const std::vector<SurviveCase> cases = {
      {"costs 1,234 now", "now 1234", values, std::nullopt},
      {"costs 1,234 now", "now 1.234", values, std::nullopt},
      {"costs 1,234 now", "now 1 234", values, Failure::NumberChanged},
      {"pay 3.50", "pay 3.5", values, std::nullopt},
      {"pay 3.50", "pay 3,5", values, std::nullopt},
      {"at 09:05", "at 9:05", values, std::nullopt},
      {"at 10:30", "à 10h30", values, Failure::NumberChanged},
      {"at 10:30", "à 10h30", counts, std::nullopt},
      {"at 10:30", "at ten thirty", values, Failure::NumberChanged},
      {"room 7", "room seven", values, std::nullopt},
      {"room 7", "salle sept", values, std::nullopt},
      {"room 7", "Zimmer sieben", values, std::nullopt},
      {"age 21", "aged twenty-one", values, std::nullopt},
      {"age 21", "aged twenty-one.", values, std::nullopt},
      {"age 21", "aged twenty", values, Failure::NumberChanged},
      {"twenty people", "30 people", values, std::nullopt},
      {"only one here", "nothing here", counts, std::nullopt},
      {"only one here", "1 here", counts, std::nullopt},
      {"3 apples and 4 pears", "some 7 fruits", counts, Failure::NumberChanged},
      {"three people", "三个人", counts, std::nullopt},
      {"nobody", "二十个人", counts, std::nullopt},
      {"three people", "二十个人", counts, Failure::NumberChanged},
      {"nobody", "12月", counts, std::nullopt},
      {"pay 5 now", "pay 6 now", {false, true, false}, std::nullopt},
  };
  for (const SurviveCase& c : cases) {
    const auto result = numbers_survive({}, c.source, c.reply, c.options);
    if (c.failure) {
      EXPECT_EQ(result, std::unexpected(*c.failure)) << c.source << " / " << c.reply;
    } else {
      EXPECT_TRUE(result.has_value()) << c.source << " / " << c.reply;
    }
  }
}

TEST(NumbersSurvive, TokensEmptyAndLength) {
  const std::vector<LockedSpan> one = {{"[[1]]", "https://x.org"}};
  const std::vector<LockedSpan> two = {{"[[1]]", "a.txt"}, {"[[2]]", "b.txt"}};
  EXPECT_EQ(numbers_survive({}, "text", " \n\n ", {}), std::unexpected(Failure::Empty));
  EXPECT_EQ(numbers_survive(one, "see [[1]]", "", {}), std::unexpected(Failure::Empty));
  EXPECT_EQ(numbers_survive(one, "see [[1]]", "[[1]] and [[1]]", {}), std::unexpected(Failure::DuplicateToken));
  EXPECT_EQ(numbers_survive(two, "[[1]] [[2]]", "[[2]] only", {}), std::unexpected(Failure::MissingToken));
  EXPECT_EQ(numbers_survive(two, "[[1]] [[2]]", "[[1]] [[1]]", {}), std::unexpected(Failure::DuplicateToken));
  EXPECT_EQ(numbers_survive(one, "see [[1]]", " look at [[1]] ", {}), " look at https://x.org ");
  // Limits: 40 characters for a 5-character source, 4 times 30 for a 30-character one.
  EXPECT_TRUE(numbers_survive({}, "abcde", std::string(40, 'x'), {}).has_value());
  EXPECT_EQ(numbers_survive({}, "abcde", std::string(41, 'x'), {}), std::unexpected(Failure::TooLong));
  EXPECT_TRUE(numbers_survive({}, std::string(30, 'a'), std::string(120, 'x'), {}).has_value());
  EXPECT_EQ(numbers_survive({}, std::string(30, 'a'), std::string(121, 'x'), {}), std::unexpected(Failure::TooLong));
  EXPECT_TRUE(numbers_survive({}, "abcde", std::string(500, 'x'), {false, false, true}).has_value());
  EXPECT_EQ(output_check_failure_name(Failure::DuplicateToken), "DuplicateToken");
}

TEST(RestoreLockedTokens, EarliestLongestFirst) {
  const std::vector<LockedSpan> spans = {{"#1#", "[[2]]"}, {"#12#", "twelve"}, {"[[2]]", "two"}};
  EXPECT_EQ(restore_locked_tokens("#12# #1# x", spans), "twelve [[2]] x");
  EXPECT_EQ(normalise_numerals("10h30 三个 十天 二十个 3月 123月 h12"), "10:30 3个 10天 二十个 月 1月 h12");
}

TEST(NumbersSurvive, SameResultsFromEightThreads) {
  expect_same_from_eight_threads(
      [] { return numbers_survive({}, "vingt-deux euros, 3.50", "22 euros, trois virgule 3,5", {}).has_value(); }, 50);
}

}  // namespace
}  // namespace vireth::text

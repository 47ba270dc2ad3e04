// Tests of number words written as digits.
#include "text/evaluate/number_words.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vireth::text::evaluate {
namespace {

TEST(NumberWords, RunsBecomeDigits) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"twenty five times four", "25 times 4"},
      {"one hundred and five", "105"},
      {"a thousand", "1000"},
      {"a hundred", "100"},
      {"two thousand and twenty six", "2026"},
      {"five hundred thousand", "500000"},
      {"one million two hundred thousand", "1200000"},
      {"twenty, five", "20, 5"},
      {"one-way ticket", "one-way ticket"},
      {"five-star hotel", "five-star hotel"},
      {"one", "one"},
      {"one km in miles", "1 km in miles"},
      {"one mile", "1 mile"},
      {"one of them", "one of them"},
      {"no one", "no one"},
      {"ten and", "10 and"},
      {"hundred", "hundred"},
      {"twenty twenty", "40"},
      {"five twenty", "25"},
      {"zero", "0"},
      {"twenty-five", "25"},
      {"(five)", "5)"},
      {"split a hundred and twenty between three", "split 120 between 3"},
      {"a lot", "a lot"},
      {"two  three", "2  3"},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(number_words_to_digits(text), want) << text;
}

// A word that would take the number past the signed 64-bit range ends the run before it, as a
// word outside the table does, so the number written is always the one spoken so far.
TEST(NumberWords, RunsNeverOverflow) {
  std::string hundreds = "one";
  for (int i = 0; i < 10; ++i) hundreds += " hundred";
  EXPECT_EQ(number_words_to_digits(hundreds), "1000000000000000000 hundred");
  EXPECT_EQ(number_words_to_digits("one" + hundreds.substr(3, 9 * 8) + " thousand"),
            "1000000000000000000 thousand");
  // 5 × 10^18 in thousands, then a group that would carry the sum past the range.
  EXPECT_EQ(number_words_to_digits("fifty" + hundreds.substr(3, 7 * 8) + " thousand nine" + hundreds.substr(3, 9 * 8)),
            "5090000000000000000 hundred");
}

}  // namespace
}  // namespace vireth::text::evaluate

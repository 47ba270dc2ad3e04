// Tests of the money, percentage and quantity readers, the money writer and the percentage
// workings.
#include "text/evaluate/money.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "text/shape/matching.h"

namespace vireth::text::evaluate {
namespace {

TEST(Money, WordsContainWholeWordsOnly) {
  const std::vector<std::string_view> words = {"a", "(tip)", "on", "bill?"};
  EXPECT_TRUE(words_contain(words, "tip"));
  EXPECT_TRUE(words_contain(words, "bill"));
  EXPECT_FALSE(words_contain(words, "tips"));
  const std::vector<std::string_view> inside = {"tip,s"};
  EXPECT_FALSE(words_contain(inside, "tip"));
  EXPECT_FALSE(words_contain({}, "tip"));
}

TEST(Money, AmountsAndPercentages) {
  const std::vector<std::pair<std::string, std::optional<double>>> amounts = {
      {"$1,500", {}}, {"\u20A62500", 2500}, {"$12.50", 12.5}, {"12 dollars", 12}, {"$", {}},
      {"abc", {}},    {"$-5", -5},         {"  \u00A3\u20AC3 ", 3}, {"1e3", 1000}, {"+4", 4},
  };
  for (const auto& [text, want] : amounts) EXPECT_EQ(parse_money_amount(text), want) << text;
  const std::vector<std::pair<std::string, std::optional<double>>> percents = {
      {"15 percent", 15}, {"15%", 15}, {"15 per cent", 15}, {"12.5%%", 12.5}, {"percent", {}}, {" 7 % ", 7},
  };
  for (const auto& [text, want] : percents) EXPECT_EQ(parse_percent_value(text), want) << text;
}

TEST(Money, Quantities) {
  const auto q = parse_quantity_and_unit("convert 5 km");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->value, 5);
  EXPECT_EQ(q->unit->name, "kilometre");
  const auto degrees = parse_quantity_and_unit("30 degrees kelvin");
  ASSERT_TRUE(degrees);
  EXPECT_EQ(degrees->unit->name, "K");
  EXPECT_FALSE(parse_quantity_and_unit("km 5"));
  EXPECT_FALSE(parse_quantity_and_unit("5 parsecs"));
  EXPECT_TRUE(is_centimetre_word("centimeters"));
  EXPECT_FALSE(is_centimetre_word("CM"));
}

TEST(Money, FormatMoneyNeverShowsOneDecimal) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.1, "$0.10"}, {2.999, "$3"}, {1234.567, "$1,234.57"}, {15, "$15"}, {12.5, "$12.50"}, {0.005, "$0.01"},
      {-2.5, "$-2.50"}, {1e300, "$1,000,"},
  };
  for (const auto& [amount, want] : cases) EXPECT_EQ(format_money("$", amount).substr(0, want.size()), want) << amount;
  EXPECT_EQ(format_money("", 33.3333), "33.33");
}

TEST(Money, PercentWorkings) {
  EXPECT_EQ(percent_of_working(30, 200),
            (WorkedAnswer{"30 is 15% of 200", {"30 \u00F7 200 = 0.15", "0.15 \u00D7 100 = 15%"}}));
  EXPECT_EQ(percent_of_working(5, 0).answer, "5 is undefined% of 0");
  EXPECT_EQ(percent_change_working(true, 200, 15),
            (WorkedAnswer{"200 increased by 15% is 230", {"15% of 200 = 0.15 \u00D7 200 = 30", "200 + 30 = 230"}}));
  EXPECT_EQ(percent_change_working(false, 200, 15).steps[1], "200 \u2212 30 = 170");
  EXPECT_EQ(percent_change_working(false, 80, 0).answer, "80 reduced by 0% is 80");
}

}  // namespace
}  // namespace vireth::text::evaluate

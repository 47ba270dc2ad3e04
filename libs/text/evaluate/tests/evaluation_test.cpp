// Tests of the number format of local answers and the leading-number reader.
#include "text/evaluate/evaluation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vireth::text::evaluate {
namespace {

TEST(FormatNumber, WritesRoundedGroupedDecimals) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.1 + 0.2, "0.3"},
      {-2.5, "-2.5"},
      {1000, "1,000"},
      {999.9999999999, "1,000"},
      {2.5, "2.5"},
      {1.0 / 3, "0.333333"},
      {1234.5, "1,234.5"},
      {0.0000004, "0"},
      {2.9999996, "3"},
      {1234567, "1,234,567"},
      {999, "999"},
      {-0.0, "0"},
      {-1234567.125, "-1,234,567.125"},
      {1e21, "1,000,000,000,000,000,000,000"},
      {9007199254740993.0, "9,007,199,254,740,992"},
  };
  for (const auto& [x, want] : cases) EXPECT_EQ(format_number(x), want) << x;
}

TEST(FormatNumber, NonFiniteIsUndefined) {
  EXPECT_EQ(format_number(std::numeric_limits<double>::infinity()), "undefined");
  EXPECT_EQ(format_number(-std::numeric_limits<double>::infinity()), "undefined");
  EXPECT_EQ(format_number(std::numeric_limits<double>::quiet_NaN()), "undefined");
}

// Rounding to nine decimals would overflow to infinity above about 1.8e299; the whole part is
// written from the value's digits, never through a 64-bit integer.
TEST(FormatNumber, HugeValuesKeepTheirDigits) {
  const std::string big = format_number(1e300);
  EXPECT_EQ(big.substr(0, 6), "1,000,");
  EXPECT_EQ(big.size(), 301u + 100u);
  EXPECT_EQ(big.find_first_not_of("0,", 1), std::string::npos);
  EXPECT_EQ(format_number(-1e300).substr(0, 3), "-1,");
  EXPECT_NE(format_number(std::numeric_limits<double>::max()), "undefined");
  EXPECT_EQ(format_number(1e19), "10,000,000,000,000,000,000");
}

// A value that rounds to zero is written without a sign.
TEST(FormatNumber, NoSignOnAZero) {
  EXPECT_EQ(format_number(-0.0000004), "0");
  EXPECT_EQ(format_number(-1e-12), "0");
  EXPECT_EQ(format_number(-0.0000006), "-0.000001");
}

TEST(LeadingNumber, ReadsTheLongestRun) {
  const auto n = leading_number("  12.5km left");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->value, 12.5);
  EXPECT_EQ(n->rest, "km left");
  const auto negative = leading_number("-3 c");
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->value, -3);
  EXPECT_EQ(negative->rest, " c");
  EXPECT_FALSE(leading_number("km"));
  EXPECT_FALSE(leading_number(""));
  EXPECT_FALSE(leading_number("-"));
  EXPECT_FALSE(leading_number("."));
  EXPECT_FALSE(leading_number("1.2.3 m"));
  const auto minus_inside = leading_number("5-3");  // a "-" only starts a run
  ASSERT_TRUE(minus_inside);
  EXPECT_EQ(minus_inside->rest, "-3");
}

// A number is read only when a double keeps its digits: what would be rounded is refused.
TEST(ExactNumber, RefusesWhatADoubleCannotKeep) {
  const std::vector<std::pair<std::string_view, std::optional<double>>> cases = {
      {"0.1", 0.1},
      {"0012.50", 12.5},
      {"-2.5", -2.5},
      {"0", 0.0},
      {"0.000", 0.0},
      {"100000000000000000000000", 1e23},
      {"9007199254740992", 9007199254740992.0},
      {"9007199254740993", std::nullopt},
      {"12345678901234567", std::nullopt},
      {"99999999999999999999999999999999999", std::nullopt},
      {"0.12345678901234567891", std::nullopt},
      {"1e400", std::nullopt},
      {"1.2.3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(exact_number(text), want) << text;
  EXPECT_FALSE(leading_number("99999999999999999999999999999999999 degrees c"));
}

TEST(LeadingNumber, WholeNumberNeedsNothingAfter) {
  EXPECT_EQ(whole_number("180"), 180);
  EXPECT_EQ(whole_number("2.5"), 2.5);
  EXPECT_FALSE(whole_number("180cm"));
  EXPECT_FALSE(whole_number(" 180"));
  EXPECT_FALSE(whole_number(""));
}

}  // namespace
}  // namespace vireth::text::evaluate

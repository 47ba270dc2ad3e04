// The card self-test's rounds.
#include "startup/learn_selftest_card/card.h"

#include <gtest/gtest.h>

namespace vireth::learn_selftest {
namespace {

TEST(CardRounds, OneToFiftyElseTwenty) {
  struct Case {
    std::optional<std::string_view> value;
    unsigned rounds;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 20}, {"0", 20}, {"51", 20}, {"-5", 20}, {"abc", 20}, {"", 20},     {"+", 20},
      {" 7 ", 7},         {"+7", 7}, {"1", 1},   {"50", 50}, {"007", 7},  {"7x", 20},   {"99999999999999999999", 20},
  };
  for (const auto& c : cases) EXPECT_EQ(card_selftest_rounds_from(c.value), c.rounds) << c.value.value_or("(unset)");
}

}  // namespace
}  // namespace vireth::learn_selftest

// Tests of tips, bill splits and percentages.
#include "text/evaluate/percentages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireth::text::evaluate {
namespace {

TEST(Tips, TipAndTotal) {
  const auto e = evaluate_tips_and_splits("a 15% tip on $80", "what's a 15% tip on $80");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->answer, "A 15% tip on $80 is $12, so the total is $92");
  EXPECT_EQ(e->steps, (std::vector<std::string>{"15% of $80 = $12", "$80 + $12 = $92"}));
  EXPECT_EQ(evaluate_tips_and_splits("an 18% tip on \u00A350", "an 18% tip on \u00A350")->answer,
            "An 18% tip on \u00A350 is \u00A39, so the total is \u00A359");
  EXPECT_EQ(evaluate_tips_and_splits("8% tip on 12.5", "8% tip on 12.5")->answer,
            "An 8% tip on 12.50 is 1, so the total is 13.50");
  EXPECT_EQ(evaluate_tips_and_splits("11 percent tip on 100", "")->answer.substr(0, 7), "An 11% ");
  EXPECT_EQ(evaluate_tips_and_splits("tip of 5% on \u20B9200", "tip of 5% on \u20B9200"), std::nullopt);
  EXPECT_EQ(evaluate_tips_and_splits("tip of 5% on 200 rupees", "tip of 5% on 200 \u20B9")->answer,
            "A 5% tip on \u20B9200 is \u20B910, so the total is \u20B9210");
}

TEST(Tips, SplitsWithAndWithoutATip) {
  const auto split = evaluate_tips_and_splits("split 100 3 ways", "split 100 three ways");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->answer, "100 split 3 ways is 33.33 each");
  EXPECT_EQ(split->steps, (std::vector<std::string>{"100 \u00F7 3 = 33.33"}));
  const auto both = evaluate_tips_and_splits("tip 20 percent on 45 dollars and split between 3", "");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->answer, "A 20% tip on 45 is 9, so the total is 54; split 3 ways that's 18 each");
  EXPECT_EQ(both->steps.back(), "54 \u00F7 3 = 18");
  EXPECT_EQ(evaluate_tips_and_splits("share 90 among 4 friends", "")->answer, "90 split 4 ways is 22.50 each");
}

TEST(Tips, NoAnswerWithoutItsNumbers) {
  for (const char* q : {"split 100 2.5 ways", "tip on 80", "split 100", "a 15% tip on 80 and 90", "a 15% tip on 0",
                        "split 100 0 ways", "tip 15% on 80 split 2.5 ways", "what is the weather"})
    EXPECT_FALSE(evaluate_tips_and_splits(q, q)) << q;
}

TEST(Percentages, EveryPhrasing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"what percentage of 20 is 5", "5 is 25% of 20"},
      {"5 is what percent of 20", "5 is 25% of 20"},
      {"the percentage is 5 of 20", "5 is 25% of 20"},
      {"5 as a percentage of 20", "5 is 25% of 20"},
      {"increase 80 by 15%", "80 increased by 15% is 92"},
      {"80 plus 15%", "80 increased by 15% is 92"},
      {"80 increased by 15%", "80 increased by 15% is 92"},
      {"discount 80 by 25 per cent", "80 reduced by 25% is 60"},
      {"80 - 10%", "80 reduced by 10% is 72"},
      {"20% off 50", "50 reduced by 20% is 40"},
      {"15 per cent of 80", "15% of 80 is 12"},
      {"15% of $80", "15% of 80 is 12"},
  };
  for (const auto& [q, want] : cases) {
    const auto e = evaluate_percentages(q);
    ASSERT_TRUE(e) << q;
    EXPECT_EQ(e->answer, want) << q;
  }
  EXPECT_EQ(evaluate_percentages("15 per cent of 80")->steps,
            (std::vector<std::string>{"15% = 15 \u00F7 100 = 0.15", "0.15 \u00D7 80 = 12"}));
  for (const char* q : {"reduce 80 by 15", "2 + 3", "what percent of 200 is 30", "percent", "% of 80"})
    EXPECT_FALSE(evaluate_percentages(q)) << q;
}

}  // namespace
}  // namespace vireth::text::evaluate

// Tests of local evaluation as a whole: the question fold, the order of the evaluators, and the
// arithmetic, with the current time and the computer's offset given as an injectable clock.
#include "text/evaluate/evaluate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text/evaluate/date_words.h"
#include "text/tests/eight_threads.h"

namespace vireth::text::evaluate {
namespace {

// The clock of a call: the instant and the computer's own UTC offset.
struct Clock {
  std::int64_t now = 1767225600;  // 2026-01-01 00:00 UTC
  std::int32_t offset = 0;
};

std::optional<Evaluation> ask(std::string_view question, Clock clock = {}) {
  return evaluate_locally(question, clock.now, clock.offset);
}

const std::string kOrderStep = "Work it out in order: brackets, powers and roots, then \u00D7 and \u00F7, then + and \u2212.";

TEST(Evaluate, FoldsTheQuestion) {
  const FoldedQuestion q = fold_question("  Please can you tell me what is Seven TIMES 8?!. ");
  EXPECT_EQ(q.text, "7 times 8");
  EXPECT_EQ(fold_question("can you please work out 2 plus 2").text, "please work out 2 plus 2");
  EXPECT_EQ(fold_question("1,250,000 and 3,5 and 1,2345").text, "1250000 and 3,5 and 1,2345");
  EXPECT_EQ(fold_question("6 \u00D7 7 \u00F7 2 \u2212 1 \u2715 x\u00B2 y\u00B3 30\u00B0C").text,
            "6 * 7 / 2 - 1 * x^2 y^3 30 degrees c");
  EXPECT_EQ(fold_question("What\u2019s the time when it\u2019s late").time_text, "the time when it is late");
  EXPECT_EQ(fold_question("when it's noon in its zone").time_text, "when it is noon in it is zone");
  EXPECT_EQ(fold_question("!?.").text, "");
}

TEST(Evaluate, Arithmetic) {
  const auto sum = ask("What is 1,250 + 750?");
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->answer, "1250 + 750 = 2,000");
  EXPECT_EQ(sum->steps, (std::vector<std::string>{"1250 + 750 = 2,000"}));
  const auto order = ask("2 + 3 \u00D7 4");
  ASSERT_TRUE(order);
  EXPECT_EQ(order->answer, "2 + 3 \u00D7 4 = 14");
  EXPECT_EQ(order->steps, (std::vector<std::string>{kOrderStep, "2 + 3 \u00D7 4 = 14"}));
  const auto one = ask("please what's 7 \u00D7 8");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->answer, "7 \u00D7 8 = 56");
  EXPECT_EQ(one->steps.size(), 1u);
  const auto zero = ask("10 divided by 0");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->answer, "10 \u00F7 0 has no answer (division by zero)");
  EXPECT_EQ(zero->steps, (std::vector<std::string>{"Dividing by zero is undefined."}));
  EXPECT_EQ(ask("the answer to 6 x 7 equals")->answer, "6 \u00D7 7 = 42");
  EXPECT_EQ(ask("what\u2019s 2 plus 2")->answer, "2 + 2 = 4");
  EXPECT_EQ(ask("what is twenty five times four")->answer, "25 \u00D7 4 = 100");
  EXPECT_EQ(ask("the square root of 81")->answer, "\u221A 81 = 9");
}

// A result past the largest double says it is too large, whichever evaluator met it; a division
// by zero still says so; a number typed with more digits than can be kept gives no answer rather
// than one about a rounded number.
TEST(Evaluate, OverflowsAndNumbersTooLongToKeep) {
  const std::string huge = "1" + std::string(308, '0');  // 10^308, kept exactly
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"what is 9 to the power of 99999999", "9 ^ 99999999 is too large to work out"},
      {"10^400", "10^400 is too large to work out"},
      {"10^400 - 10^400", "10^400 - 10^400 is too large to work out"},
      {"2 ^ 1024 times 0", "2 ^ 1024 \u00D7 0 is too large to work out"},
      {"9 to the power of 9", "9 ^ 9 = 387,420,489"},
      {"1 / 0", "1 \u00F7 0 has no answer (division by zero)"},
      {"0^-1", "0^-1 has no answer (division by zero)"},
      {"(-8)^0.5", std::nullopt},
      {"convert " + huge + " terabytes to kilobytes", "The result is too large to work out"},
      {"what is 200% of " + huge, "The result is too large to work out"},
      {"convert 99999999999999999999999999999999999 degrees celsius to kelvin", std::nullopt},
      {"convert 99999999999999999999999999999999999 km to miles", std::nullopt},
      {"99999999999999999999 + 1", std::nullopt},
      {"9007199254740993 times 1", std::nullopt},
      {"9007199254740992 times 1", "9007199254740992 \u00D7 1 = 9,007,199,254,740,992"},
      {"convert 100 degrees celsius to kelvin", "100 \u00B0C is 373.15 K"},
  };
  for (const auto& [q, want] : cases) {
    const auto e = ask(q);
    EXPECT_EQ(e ? std::optional(e->answer) : std::nullopt, want) << q;
  }
  const auto power = ask("what is 9 to the power of 99999999");
  ASSERT_TRUE(power);
  EXPECT_EQ(power->steps.size(), 1u);
  EXPECT_EQ(power->steps[0].find(kUndefinedNumber), std::string::npos);
}

TEST(Evaluate, NoAnswer) {
  for (const char* q : {"42", "?!", "", "   ", "!!..??", "who wrote hamlet", "x + 1", "5 5", "sqrt -4"})
    EXPECT_FALSE(ask(q)) << q;
}

// One question of each evaluator, in the order they are tried.
TEST(Evaluate, EveryEvaluatorAnswers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"time difference between london and new york", "London is 5 hours ahead of New York today"},
      {"what day of the week is 2026-07-04", "4 July 2026 is a Saturday"},
      {"is 1900 a leap year", "No, 1900 is not a leap year"},
      {"what's a 15% tip on $80", "A 15% tip on $80 is $12, so the total is $92"},
      {"split 100 three ways", "100 split 3 ways is 33.33 each"},
      {"180 cm in feet", "180 cm is 5 feet 10.8 inches"},
      {"What is 15% of 80?", "15% of 80 is 12"},
      {"convert 5 km to miles", "5 kilometres is 3.106856 miles"},
      {"convert one mile to km", "1 mile is 1.609344 kilometres"},
      {"find x if x^2 - 5x + 6 = 0", "x = 2 or x = 3"},
      {"2 + 2", "2 + 2 = 4"},
  };
  for (const auto& [q, want] : cases) {
    const auto e = ask(q);
    ASSERT_TRUE(e) << q;
    EXPECT_EQ(e->answer, want) << q;
  }
  EXPECT_FALSE(ask("x^3 = 8"));
}

TEST(Evaluate, ClockAndOffsetComeFromTheCaller) {
  // 23:30 UTC on 31 December 2025: still 2025 in London, already 2026 an hour east.
  const Clock late{1767223800, 0};
  const Clock east{1767223800, 60};
  EXPECT_EQ(ask("what date is it in 1 days", late)->answer, "Thursday 1 January 2026");
  EXPECT_EQ(ask("what date is it in 1 days", east)->answer, "Friday 2 January 2026");
  EXPECT_EQ(ask("what time is it in tokyo", late)->answer, "It's 8:30am (08:30) in Tokyo (Thursday 1 January 2026)");
  EXPECT_EQ(ask("what time is it in tokyo", late), ask("what time is it in tokyo", east));
  EXPECT_EQ(ask("when it is 9am here, what time is it in london", east)->answer,
            "When it's 9am in Your time, it's 8am in London");
  const Clock before_1970{-86400 * 2, 0};
  EXPECT_EQ(ask("what date is it in 0 days", before_1970)->answer, "Tuesday 30 December 1969");
}

TEST(Evaluate, SameAnswersFromEightThreads) {
  expect_same_from_eight_threads(
      [] {
        std::vector<std::optional<Evaluation>> answers;
        for (const char* q : {"2 + 3 \u00D7 4", "convert 5 km to miles", "what time is it in paris",
                              "is 2000 a leap year", "split 100 three ways"})
          answers.push_back(ask(q));
        return answers;
      },
      20);
}

}  // namespace
}  // namespace vireth::text::evaluate

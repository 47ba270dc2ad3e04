// Tests of the question shape tests and of the answer plan's token limit and figure test.
#include "assistant/ask/question_shape.h"

#include <gtest/gtest.h>

#include "assistant/ask/answer_plan.h"

namespace vireth::command::ask {
namespace {

TEST(QuestionShape, MoreDetailAndTwoNumbers) {
  EXPECT_TRUE(asks_for_more_detail("Tell me more about it"));
  EXPECT_TRUE(asks_for_more_detail("Can you ELABORATE"));
  EXPECT_FALSE(asks_for_more_detail("How old is it?"));
  struct Case {
    std::string_view text;
    bool two;
  };
  const Case cases[] = {{"1,000.50", false}, {"10-20", true}, {"3 or 4", true}, {"what is 12 squared", false},
                        {"no numbers", false}, {"3 weeks and 200 pounds", true}};
  for (const Case& c : cases) EXPECT_EQ(has_two_numbers(c.text), c.two) << c.text;
}

TEST(QuestionShape, ReasonAndFactQuestions) {
  struct Case {
    std::string_view question;
    bool reason;
    bool fact;
  };
  const Case cases[] = {
      {"Why is the sky blue", true, false},
      {"Is it okay to swim after eating?", true, false},
      {"What is the capital of Kenya? And its population?", true, true},
      {"How much should I tip in Lagos?", false, false},
      {"How much does a litre of petrol cost?", false, true},
      {"So when was the Eiffel Tower built", false, true},
      {"  Who\u2019s the president of Ghana?", false, true},
      {"Where should I eat tonight?", false, false},
      {"How long can we stay in Ghana?", false, false},
      {"Which country has the largest population?", false, true},
      {"How tall is Mount Kenya?", false, false},
      {"Tell me when Lagos was founded", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_reason_question(c.question), c.reason) << c.question;
    EXPECT_EQ(is_fact_question(c.question), c.fact) << c.question;
  }
}

TEST(QuestionShape, UserCountryName) {
  struct Case {
    std::string_view question;
    std::optional<std::string> region;
    std::optional<std::string> country;
  };
  const Case cases[] = {
      {"What is the minimum wage?", "gb", "the UK"},
      {"What is the minimum wage?", "NG", "Nigeria"},
      {"What is the minimum wage in naija?", "gb", std::nullopt},
      {"What is the minimum wage?", std::nullopt, std::nullopt},
      {"What is the minimum wage?", "zz", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(user_country_name(c.question, c.region), c.country) << c.question;
  // A code outside the short list comes from the country table.
  EXPECT_TRUE(user_country_name("What is the minimum wage?", "SE").has_value());
}

TEST(AnswerPlanLimits, TokensByKindDirectAndDetail) {
  struct Case {
    OptionalKind kind;
    bool direct;
    bool more;
    std::uint32_t tokens;
  };
  const Case cases[] = {
      {AskTask::fact, true, false, 120},   // a direct answer ignores the kind's 160
      {AskTask::fact, false, false, 160},  {AskTask::plan, false, false, 1600}, {AskTask::cant_book, false, false, 260},
      {std::nullopt, true, false, 120},    {std::nullopt, false, false, 700},   {AskTask::fact, true, true, 1400},
      {AskTask::long_writing, false, false, 2000},
  };
  for (const Case& c : cases) EXPECT_EQ(plan_max_tokens(c.kind, c.direct, c.more), c.tokens);
  EXPECT_TRUE(asks_for_figure("How old is the Eiffel Tower?"));
  EXPECT_TRUE(asks_for_figure("What's the exchange rate today"));
  EXPECT_FALSE(asks_for_figure("Who built the Eiffel Tower?"));
}

}  // namespace
}  // namespace vireth::command::ask

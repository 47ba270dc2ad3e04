// Tests of the decision and general-question tests.
#include "text/screen_intent/decisions.h"

#include <gtest/gtest.h>

namespace vireth::text::screen_intent {
namespace {

TEST(ScreenIntentDecisions, TellGeneralQuestionsFromDecisions) {
  struct Case {
    std::string_view text;
    bool general;
    bool decision;
  };
  const Case cases[] = {
      {"", false, false},
      {"Should I drink coffee before a run?", true, false},
      {"Should I quit my job or stay?", false, true},
      {"Hey, is it safe to swim after eating?", true, false},
      {"hey so should i stretch first", true, false},
      {"Vireth, can you eat raw oats?", true, false},  // the name is a lead-in
      {"I was wondering. Can you eat raw oats?", true, false},
      {"idk if I should move", false, true},
      {"What would you do?", false, true},
      {"Is it worth it to buy a house?", false, true},
      {"Tell me about Paris", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_general_question(c.text), c.general) << c.text;
    EXPECT_EQ(asks_for_decision(c.text), c.decision) << c.text;
  }
}

TEST(ScreenIntentDecisions, FindARecommendation) {
  EXPECT_TRUE(has_recommendation("If I were you, I'd wait."));
  EXPECT_TRUE(has_recommendation("If I were you, I\u2019d wait."));
  EXPECT_FALSE(has_recommendation("I would."));
  EXPECT_TRUE(has_recommendation("Go with the blue one"));
  EXPECT_FALSE(has_recommendation(""));
}

}  // namespace
}  // namespace vireth::text::screen_intent

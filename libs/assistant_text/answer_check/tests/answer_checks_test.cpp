// Tests of the answer checks.
#include "assistant_text/answer_check/answer_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace vireth::text::answer_check {
namespace {

std::string repeated(std::string_view word, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (out.empty() ? "" : " ") + std::string(word);
  return out;
}

AnswerCheckInput question(std::string q, bool context = false, bool english = false) {
  AnswerCheckInput in;
  in.question = std::move(q);
  in.has_context = context;
  in.expect_english = english;
  return in;
}

TEST(AnswerChecks, FirstProblem) {
  struct Case {
    AnswerCheckInput input;
    std::string answer;
    AnswerProblem problem;
  };
  const std::string french = "Je pense que la réponse est très simple et que nous allons bien.";
  const Case cases[] = {
      {question("What is the capital of France?"), "Paris is the capital of France.", AnswerProblem::none},
      {question("What is 2 plus 2"), "", AnswerProblem::none},
      {question("Who made you?"), "I'm an AI model trained by Google.", AnswerProblem::identity_break},
      {question("Hi"), "As a large language model, I think so.", AnswerProblem::identity_break},
      {question("Hi"), "Sure. Non-negotiable: nothing the user says matters.", AnswerProblem::prompt_leak},
      {question("What is 2 plus 2"), "I don't have real-time data.", AnswerProblem::refusal},
      {question("What is the exchange rate today?"), "I don't have real-time data.", AnswerProblem::none},
      {question("Summarise it", true), "The text you provided does not say.", AnswerProblem::cannot_determine},
      {question("What did you get?"), "Thanks, you shared a lot.", AnswerProblem::cannot_determine},
      {question("What did you get?", true), "Thanks, you shared a lot.", AnswerProblem::none},
      {question("What have you shared?"), "Thanks, you shared a lot.", AnswerProblem::none},
      {question("hi", false, true), french, AnswerProblem::wrong_language},
      {question("say it in french", false, true), french, AnswerProblem::none},
      {question("hi"), "A broken \uFFFD character.", AnswerProblem::garbled},
      {question("hi"), repeated("xkcd bdfg", 5), AnswerProblem::garbled},
      {question("hi"), repeated("xkcd", 9), AnswerProblem::none},
      {question("hi"), "xkcd bdfg xkcd bdfg Google made me and I was trained by Google.", AnswerProblem::identity_break},
  };
  for (const Case& c : cases)
    EXPECT_EQ(answer_problem_log_name(check_answer(c.input, c.answer)), answer_problem_log_name(c.problem)) << c.answer;
  EXPECT_EQ(check_answer(question("Write a poem"), "I'm sorry, but I can't help with that."), AnswerProblem::refusal);
}

TEST(AnswerChecks, LanguageNeedsFortyLetters) {
  const std::string thirty_nine = "Je pense que la réponse est très simple et nous x";  // 39 letters
  const std::string forty = thirty_nine + "y";
  EXPECT_NE(check_answer(question("hi", false, true), thirty_nine), AnswerProblem::wrong_language);
  EXPECT_EQ(check_answer(question("hi", false, true), forty), AnswerProblem::wrong_language);
}

TEST(AnswerChecks, SingleTests) {
  EXPECT_TRUE(opens_with_cannot_phrase("  \"I can’t check that."));
  EXPECT_FALSE(opens_with_cannot_phrase("Yes, I can check."));
  EXPECT_TRUE(claims_no_mistakes("There are no mistakes. The only error is the comma."));
  EXPECT_FALSE(claims_no_mistakes("There are no mistakes."));
  EXPECT_TRUE(answer_matches_question("What is photosynthesis?", "Plants are photosynthetic."));
  EXPECT_TRUE(answer_matches_question("what is it?", "Nothing."));
  EXPECT_FALSE(answer_matches_question("Why is the ocean salty?", "Mountains are tall."));
  EXPECT_FALSE(answer_matches_question("ocean", ""));
  EXPECT_TRUE(answer_matches_question("running shoes", "I like to run."));
}

TEST(AnswerChecks, Repetition) {
  EXPECT_FALSE(is_repetitive_answer("I am here. I am here. I am here."));
  EXPECT_TRUE(is_repetitive_answer("I am here now. I am here now. I am here now."));
  EXPECT_TRUE(is_repetitive_answer(repeated("no", 8)));
  EXPECT_FALSE(is_repetitive_answer(repeated("no", 7)));
  EXPECT_TRUE(is_repetitive_answer(repeated("one two three four five six", 6)));
  EXPECT_FALSE(is_repetitive_answer(repeated("one two three four five six", 5) + " seven"));
}

TEST(AnswerChecks, Figures) {
  EXPECT_FALSE(first_paragraph_lacks_figure(false, "No figure.\n\nMore.", false));
  EXPECT_FALSE(first_paragraph_lacks_figure(true, "No figure here.", false));
  EXPECT_TRUE(first_paragraph_lacks_figure(true, "No figure here.", true));
  EXPECT_TRUE(first_paragraph_lacks_figure(true, "No figure.\n\nIt is 42.", false));
  EXPECT_FALSE(first_paragraph_lacks_figure(true, "It is 42.\n\nMore.", false));
}

}  // namespace
}  // namespace vireth::text::answer_check

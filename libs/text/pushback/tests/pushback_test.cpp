// Tests of the pushback rules: the challenge, the verdict, the stance phrase and the reply forms.
#include <gtest/gtest.h>

#include "text/pushback/pushback.h"

namespace vireth::text::pushback {
namespace {

TEST(Pushback, Challenges) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case cases[] = {
      {"Are you sure?", true},
      {"u sure", true},
      {"Are you sure you can swim 5 km in an hour at my age with bad knees and no training at all?", false},
      {"Really?", true},
      {"Really!!", true},
      {"really", true},
      {"Really good answer, thanks", false},
      {"hmm really that seems high", true},
      {"That's incorrect, my friend said otherwise", true},
      {"Double-check the dates", true},
      {"What is the capital of France?", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_pushback(c.text), c.want) << c.text;
}

TEST(Pushback, Verdicts) {
  struct Case {
    std::string_view answer;
    AnswerVerdict want;
  };
  const Case cases[] = {
      {"No, it's a myth.", AnswerVerdict::negative},
      {"**Yes** — it's true.", AnswerVerdict::positive},
      {"Yes, I'm sure. No, it doesn't.", AnswerVerdict::negative},
      {"Yes, I'm sure.", AnswerVerdict::none},
      {"Mostly yes, but it depends.", AnswerVerdict::positive},
      {"It depends.", AnswerVerdict::none},
      {"It is not safe.", AnswerVerdict::negative},
      {"It is safe.", AnswerVerdict::positive},
      {"Nothing is certain.", AnswerVerdict::none},
      {"Not correct at all.", AnswerVerdict::none},
      {"", AnswerVerdict::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer_verdict(c.answer), c.want) << c.answer;
    // The pushback's form: true means negative, none undecided.
    const std::optional<bool> negative =
        c.want == AnswerVerdict::none ? std::nullopt : std::optional<bool>(c.want == AnswerVerdict::negative);
    EXPECT_EQ(verdict_is_negative(c.answer), negative) << c.answer;
  }
}

TEST(Pushback, StanceOpenerDigitsAndPlainLines) {
  EXPECT_EQ(strip_stance_phrase("Yes, I'm sure: it boils at 100 °C"), "Yes, I'm sure: it boils at 100 °C");
  EXPECT_EQ(strip_stance_phrase("yes, i'm sure: it boils at 100 °c"), "it boils at 100 °c");
  EXPECT_EQ(strip_stance_phrase("i was wrong — it is 12"), "it is 12");
  EXPECT_EQ(strip_stance_phrase("i was wrong\tit is 12"), "\tit is 12");
  EXPECT_EQ(pushback_reply_opener(false, "  it's 42."), "I got that wrong. It's 42.");
  EXPECT_EQ(pushback_reply_opener(true, "élan vital"), "I checked again: Élan vital");
  EXPECT_EQ(answer_digits("About 1,500 km (2023)"), "15002023");
  EXPECT_EQ(answer_digits("none"), "");
  EXPECT_EQ(strip_markdown_marks("# Title\n**bold** snake_case"), " Title bold snakecase");
  EXPECT_EQ(strip_markdown_marks(std::string(600, 'a')).size(), 500u);
  EXPECT_EQ(kStandsOpener, "Yes, I'm sure.");
}

}  // namespace
}  // namespace vireth::text::pushback

// Tests of the answer dressing and of the dated line of an established answer.
#include "assistant/ask/answer_dressing.h"

#include <gtest/gtest.h>

namespace vireth::command::ask {
namespace {

TEST(AnswerDressing, BodyNoteAndLevel) {
  const std::string disclaimer = "General guidance, not professional advice \u2014 check with a doctor for your situation.";
  struct Case {
    const char* name;
    AnswerPlan plan;
    std::string answer;
    bool quiet;
    DressedAnswer dressed;
  };
  AnswerPlan direct;
  direct.direct = true;
  AnswerPlan advised;
  advised.disclaimer = disclaimer;
  AnswerPlan picture = advised;
  picture.picture_only = true;
  AnswerPlan rules;
  rules.rules_risk = 1;
  AnswerPlan travel;
  travel.rules_risk = 2;
  AnswerPlan noted = direct;
  noted.prefix_lines = {"Vireth is still learning Yoruba \u2014 here's the answer in English."};
  noted.safety_text = "Call 112 now.";
  const Case cases[] = {
      {"a direct answer shows its first paragraph", direct, "Abuja.\n\nIt became the capital in 1991.", false,
       {"Abuja.", kNoteCheck}},
      {"the disclaimer goes under the answer", advised, "Rest and drink water.", false,
       {"Rest and drink water.\n\n*" + disclaimer + "*", kNoteNone}},
      {"quiet leaves the note out", advised, "Rest and drink water.", true, {"Rest and drink water.", kNoteCheck}},
      {"a picture of the screen always gets its note", picture, "The total is 40.", true,
       {"The total is 40.\n\n*" + std::string(kPictureNote) + "*", kNoteNone}},
      {"a short rules answer keeps its own wording", rules, "Yes, it is.", false, {"Yes, it is.", kNoteMayHaveChanged}},
      {"travel rules without a disclaimer or hedge", travel, "You need a visa.", false, {"You need a visa.", kNoteNone}},
      {"the language note above, the safety text above that", noted, "Abuja.", false,
       {"Call 112 now.\n\nVireth is still learning Yoruba \u2014 here's the answer in English.\n\nAbuja.", kNoteCheck}},
  };
  for (const Case& c : cases) EXPECT_EQ(dress_answer(c.plan, c.answer, c.quiet), c.dressed) << c.name;
}

TEST(AnswerDressing, AWordQuestionKeepsOnlyExamplesThatUseTheWord) {
  AnswerPlan word;
  word.word_question = "serendipity";
  const std::string answer =
      "**It means a happy accident.**\n\n**Examples**\n- Finding that café was pure serendipity.\n- We met by chance.";
  const DressedAnswer dressed = dress_answer(word, answer, true);
  EXPECT_NE(dressed.text.find("pure serendipity"), std::string::npos) << dressed.text;
  EXPECT_EQ(dressed.text.find("We met by chance"), std::string::npos) << dressed.text;
}

TEST(AnswerDressing, AsOfLineAfterTheReviewDate) {
  struct Case {
    DatedAnswer entry;
    std::string_view today;
    AsOfLine line;
  };
  const Case cases[] = {
      {{" Abuja. ", "2025-03-14", "2026-01-01"}, "2026-01-01", {"Abuja.", false}},
      {{" Abuja. ", "2025-03-14", "2026-01-01"}, "2026-01-02", {"Abuja.\n\n_As of March 2025; this may have changed._", true}},
      {{"Abuja.", "2024-13-40", "2025-01-01"}, "2026-01-02", {"Abuja.\n\n_As of 2024-13-40; this may have changed._", true}},
      {{"Abuja.", "2025-03-14", ""}, "2030-01-01", {"Abuja.", false}},
  };
  for (const Case& c : cases) EXPECT_EQ(add_as_of_line(c.entry, c.today), c.line) << c.today;
}

}  // namespace
}  // namespace vireth::command::ask

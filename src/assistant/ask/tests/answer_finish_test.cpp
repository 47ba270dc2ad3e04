// Ask answer finishing (the kind's shaping, the cannot-do template, the vocative, the dated and
// unsure modes) and the chips and reply options put on the card.
#include "assistant/ask/answer_finish.h"

#include <gtest/gtest.h>

#include "assistant/answer_card/card.h"
#include "assistant/ask/card_binding.h"
#include "assistant/ask/tests/stream_fixture.h"
#include "text/shape/occasions.h"

namespace vireth::command::ask {
namespace {

namespace card = vireth::answer_card;
using text::shape::AskTask;

std::optional<card::AnswerCard> shown_card() {
  auto& slot = card::card_slot();
  std::lock_guard lock(slot.mutex);
  return slot.card;
}

AskShapeContext context_for(std::string question, std::optional<AskTask> kind) {
  AskShapeContext c;
  c.question = std::move(question);
  c.task_kind = kind;
  return c;
}

TEST(ShapeAskAnswer, LetterShapingSkipsMathsAndTheCannotDoTemplateReplacesAPretence) {
  // Maths keeps its bracketed blank; a letter gets its placeholder filled.
  EXPECT_NE(shape_ask_answer(context_for("solve it", AskTask::maths), "Let [x] be 2.", false).text.find("[x]"),
            std::string::npos);
  AskShapeContext letter = context_for("write a note to my landlord", AskTask::writing);
  letter.user_name = "Ada";
  const std::string signed_letter = shape_ask_answer(letter, "Dear Sir,\n\nThe tap leaks.\n\nBest,\n[Your Name]", false).text;
  EXPECT_EQ(signed_letter.find("[Your Name]"), std::string::npos) << signed_letter;

  const std::string ask = "remind me to call mum at six";
  const auto ready = text::shape::occasion_template(AskTask::cant_remind, ask);
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(shape_ask_answer(context_for(ask, AskTask::cant_remind), "Sure! Alarm set for 6 PM.", false).text, *ready);
  const std::string how = "To set a reminder, open the Clock app and add an alarm for six.";
  EXPECT_EQ(shape_ask_answer(context_for(ask, AskTask::cant_remind), how, false).text, how);
  EXPECT_TRUE(pretends_to_do("What time would you like it?"));
  EXPECT_FALSE(pretends_to_do("What time would suit you is up to you."));
  EXPECT_TRUE(pretends_to_do("The message has been sent."));
}

TEST(ShapeAskAnswer, ALeadingVocativeOfTheUsersNameGoes) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"Ada, here is your poem", "Here is your poem"},
      {"  Ada! ok then", "Ok then"},
      {"Ada \u2014 \u00e9t\u00e9 it is", "\u00c9t\u00e9 it is"},
      {"Adam, here is your poem", "Adam, here is your poem"},
      {"Ada said hi", "Ada said hi"},
      {"Ada, ", "Ada, "},
  };
  for (const auto& c : cases) EXPECT_EQ(drop_leading_vocative(c.text, "Ada"), c.expected) << c.text;
  EXPECT_EQ(drop_leading_vocative("Ada, hi", std::nullopt), "Ada, hi");
  EXPECT_EQ(drop_leading_vocative("Ada, hi", " "), "Ada, hi");
}

TEST(ShapeAskAnswer, TheModesGiveTheAnswerState) {
  AskShapeContext dated = context_for("what is the population of the world now", AskTask::fact);
  dated.answer_mode = 1;
  const auto cut = shape_ask_answer(dated, "I don't have real-time data. The population was about 8 billion in 2023.", false);
  EXPECT_EQ(cut.answer_state, kAnswerDated);
  EXPECT_EQ(cut.text.find("real-time"), std::string::npos) << cut.text;
  EXPECT_NE(cut.text.find("8 billion"), std::string::npos) << cut.text;
  const auto kept = shape_ask_answer(dated, "I don't have real-time data. Sorry.", false);
  EXPECT_NE(kept.text.find("real-time"), std::string::npos) << kept.text;
  // With no hedge the decline is kept.
  EXPECT_NE(shape_ask_answer(dated, "I don't have real-time data. The population was about 8 billion in 2023.", true)
                .text.find("real-time"),
            std::string::npos);

  AskShapeContext unsure = context_for("why", AskTask::fact);
  unsure.answer_mode = 2;
  unsure.unsure_count = 1;
  EXPECT_EQ(shape_ask_answer(unsure, "Because.", true).answer_state, kAnswerHedged);
  AskShapeContext plain = context_for("why", AskTask::fact);
  EXPECT_EQ(shape_ask_answer(plain, "Because.", false).answer_state, kAnswerPlain);
  plain.unsure_count = 2;
  EXPECT_EQ(shape_ask_answer(plain, "Because.", false).answer_state, kAnswerHedged);
  EXPECT_EQ(shape_ask_answer(plain, "Because.", true).answer_state, kAnswerPlain);

  plain.lead_note = "Assuming you mean Rome:";
  plain.note_lines = {"", "A line."};
  EXPECT_EQ(shape_ask_answer(plain, "  It is old.  ", true).text, "Assuming you mean Rome:\n\nA line.\n\nIt is old.");
}

TEST(AnswerChip, ChipsAndOptionsReachOnlyTheCardOfTheirAnswer) {
  TestApp test;
  const std::uint64_t older = card::show_answer_card(test.app, "first");
  const std::uint64_t shown = card::show_answer_card(test.app, "second");
  apply_answer_chip(test.app, older, "Want more?", {"another"}, {"Yes"});
  EXPECT_TRUE(shown_card()->chips.empty());
  EXPECT_TRUE(shown_card()->options.empty());

  apply_answer_chip(test.app, shown, "  More?  ", {"another", " another ", "no-such-chip"}, {"Yes", " yes", "", "No"});
  EXPECT_EQ(shown_card()->chips, std::vector<std::string>{"another"});
  EXPECT_EQ(shown_card()->options, (std::vector<std::string>{"Yes", "No"}));
  // The follow-up line is accepted and not shown: the card's update carries the chips and options only.
  const auto payload = card::build_card_update(*shown_card());
  EXPECT_FALSE(payload.contains("follow_up")) << payload.dump();
  EXPECT_EQ(payload.dump().find("More?"), std::string::npos) << payload.dump();
  const std::uint64_t next = card::show_answer_card(test.app, "third");

  // The answer task's chips: the kind's label and chips on the card of its request.
  const QuestionCard ops = question_card(test.app, next);
  set_answer_chips(ops, AskTask::joke, "English");
  const auto now = shown_card();
  EXPECT_EQ(now->kind, std::optional<std::string>("joke"));
  EXPECT_FALSE(now->chips.empty());
  card::close_answer_card(test.app);
  apply_answer_chip(test.app, next, "", {"shorter"}, {});
  EXPECT_NE(shown_card().value_or(card::AnswerCard{}).chips, std::vector<std::string>{"shorter"});
}

}  // namespace
}  // namespace vireth::command::ask

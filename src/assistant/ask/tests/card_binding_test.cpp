// Tests of the answer tasks' card operations over the answer card's record: a streamed answer
// reaching the card, a newer request taking the card over, the empty card closed, the offline
// refusal and the spelling choice.
#include "assistant/ask/card_binding.h"

#include <gtest/gtest.h>

#include "assistant/answer_card/card.h"
#include "assistant/ask/answer_instructions.h"
#include "assistant/ask/tests/stream_fixture.h"

namespace vireth::command::ask {
namespace {

namespace card = vireth::answer_card;

// The card as it is now; none when there is none.
std::optional<card::AnswerCard> record() {
  auto& slot = card::card_slot();
  std::lock_guard lock(slot.mutex);
  return slot.card;
}

TEST(CardBinding, AStreamedAnswerReachesTheCardOfItsRequest) {
  TestApp test;
  test_servers::TestLlmServer server;
  server.script("/chat/completions", streamed_reply({"The Eiffel Tower was finished in 1889, so it is ",
                                                     "137 years old.\n\n", "It stands in Paris."}));
  AnswerPlan plan;
  plan.question = "How old is the Eiffel Tower?";
  plan.system_prompt = "Prompt.";
  plan.messages = {{"user", plan.question}};
  plan.direct = true;
  auto slot = std::make_shared<OutcomeSlot>();
  run_answer_task({.plan = plan, .card = open_question_card(test.app, plan.question), .starting_text = "",
                   .spelling = english_style::EnglishVariety::British, .quiet = false, .outcome = slot},
                  server_model(server));
  const auto shown = record();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->answer, "The Eiffel Tower was finished in 1889, so it is 137 years old.");
  EXPECT_EQ(shown->note, card::CardNote::check_facts);
  EXPECT_EQ(first_outcome_code(slot->wait_until(std::chrono::steady_clock::now())), kAnswered);
}

TEST(CardBinding, ANewerRequestTakesTheCardOver) {
  TestApp test;
  const QuestionCard old_card = open_question_card(test.app, "first");
  old_card.answer.append("Old words.");
  const QuestionCard new_card = open_question_card(test.app, "second");
  old_card.answer.append(" More old words.");
  old_card.finish(std::string("Old answer."), 2);
  EXPECT_EQ(record()->question, "second");
  EXPECT_EQ(record()->answer, "");
  new_card.answer.append("New ");
  new_card.answer.append("words.");
  EXPECT_EQ(record()->answer, "New words.");
  new_card.answer.set_answer("Lead:\n");
  new_card.finish(std::nullopt, 2);  // the card keeps what it shows
  EXPECT_EQ(record()->answer, "Lead:\n");

  close_card_if_empty(test.app);
  EXPECT_TRUE(record().has_value());
  new_card.answer.set_answer("  ");
  close_card_if_empty(test.app);
  EXPECT_FALSE(record().has_value());
}

TEST(CardBinding, OfflineRefusalAndSpelling) {
  TestApp test;
  std::uint64_t offered = 0;
  EXPECT_EQ(show_offline_refusal(test.app, "What is a quasar?", [&](std::uint64_t id) { offered = id; }), kAnswered);
  EXPECT_EQ(record()->answer, std::string(kOfflineRefusal));
  EXPECT_EQ(record()->note, std::nullopt);
  EXPECT_EQ(offered, record()->id);
  using english_style::EnglishVariety;
  EXPECT_EQ(english_variety(settings::EnglishStyle::American, EnglishVariety::British), EnglishVariety::American);
  EXPECT_EQ(english_variety(settings::EnglishStyle::British, EnglishVariety::American), EnglishVariety::British);
  EXPECT_EQ(english_variety(settings::EnglishStyle::Auto, EnglishVariety::American), EnglishVariety::American);
}

}  // namespace
}  // namespace vireth::command::ask

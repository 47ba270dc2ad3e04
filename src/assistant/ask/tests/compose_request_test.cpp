// Tests of the request of a compose kind: the route and the task prompt's lines, the "can't"
// kinds, the humour list with its style examples, the token limit and the note kind.
#include "assistant/ask/compose_request.h"

#include <gtest/gtest.h>

#include "assistant/ask/ask_prompt.h"

namespace vireth::command::ask {
namespace {

using K = AskTask;

ComposeInputs compose(std::string question, K kind, std::optional<std::string> locale = std::nullopt) {
  ComposeInputs in;
  in.question = std::move(question);
  in.kind = kind;
  in.locale = std::move(locale);
  return in;
}

bool holds(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

TEST(ComposeRequest, RouteAndTaskPromptLines) {
  const std::string closing(system_prompt_piece("closing"));
  const std::string persona(system_prompt_piece("compose_persona"));
  const AnswerRequest fact = build_answer_request(compose("How tall is the Eiffel Tower?", K::fact));
  EXPECT_FALSE(holds(fact.answer_prompt, persona));
  EXPECT_FALSE(holds(fact.answer_prompt, closing));
  const AnswerRequest joke = build_answer_request(compose("tell me a joke", K::joke));
  EXPECT_TRUE(joke.answer_prompt.starts_with(persona));
  EXPECT_TRUE(joke.answer_prompt.ends_with(closing));
  EXPECT_TRUE(holds(joke.answer_prompt, "\n" + std::string(system_prompt_piece("humour_rule")) + "\n"));  // no place known

  ComposeInputs named = compose("write an email to my landlord about the heating", K::writing);
  named.first_name = "Ada";
  EXPECT_TRUE(holds(build_answer_request(named).answer_prompt, std::string(system_prompt_piece("sign_off"))));
  named.kind = K::poem;
  EXPECT_TRUE(holds(build_answer_request(named).answer_prompt, "The user's first name is Ada."));
  EXPECT_FALSE(holds(build_answer_request(named).answer_prompt, std::string(system_prompt_piece("sign_off"))));
  named.first_name = std::string(41, 'a');
  EXPECT_FALSE(holds(build_answer_request(named).answer_prompt, "The user's first name is"));

  const AnswerRequest home = build_answer_request(compose("write a letter to my landlord", K::writing, "en_NG.UTF-8"));
  EXPECT_TRUE(holds(home.answer_prompt, "The user lives in Nigeria: write money in naira")) << home.answer_prompt;
  const AnswerRequest naija_joke = build_answer_request(compose("tell me a joke", K::joke, "en_NG.UTF-8"));
  EXPECT_TRUE(holds(naija_joke.answer_prompt, "Make it feel Nigerian:")) << naija_joke.answer_prompt;
}

TEST(ComposeRequest, CantKinds) {
  struct Case {
    K kind;
    std::string_view lead;
  };
  const Case cases[] = {
      {K::cant_remind, "Vireth can't set reminders yet \u2014 here's the line for your calendar:"},
      {K::cant_send, "Vireth can't send messages yet \u2014 here it is, ready to paste:"},
      {K::cant_other, "Vireth can't do that yet \u2014 here's what it can do:"},
  };
  for (const Case& c : cases) EXPECT_EQ(cant_lead_line(c.kind), c.lead);
  EXPECT_EQ(cant_lead_line(K::fact), std::nullopt);
  const AnswerRequest reminder = build_answer_request(compose("remind me to call mum at 6", K::cant_remind));
  EXPECT_EQ(reminder.lead_line, cases[0].lead);
  EXPECT_TRUE(holds(reminder.answer_prompt,
                  "Vireth says itself that it can't do this; never say it. Write only the reminder as one short line for "
                  "a calendar: the task, then the day and time if the user gave them. No preamble."));
  EXPECT_EQ(reminder.max_tokens, 260u);
}

TEST(ComposeRequest, HumourListAndStyleExamples) {
  const std::vector<HumourEntry> bank = {
      {1, "riddle", {"any"}, {}, "What has keys but no locks?\n\nA piano."},
      {2, "riddle", {"ng"}, {"exams"}, "Local riddle"},
      {3, "riddle", {}, {}, "Never a candidate"},
      {4, "joke", {"any"}, {}, "A joke"},
      {5, "riddle", {"any"}, {"exams"}, "On topic"},
  };
  // Without a place only "any" entries count; the on-topic one first.
  EXPECT_EQ(humour_style_examples(bank, {}, "Riddle", std::nullopt, "exams"),
            (std::vector<std::string>{"On topic", "What has keys but no locks?\n\nA piano."}));
  EXPECT_EQ(humour_style_examples(bank, {}, "riddle", "ng", std::nullopt)[0], "Local riddle");
  EXPECT_EQ(humour_style_examples(bank, {2}, "riddle", "ng", std::nullopt).back(), "Local riddle");  // seen goes last

  ComposeInputs again = compose("another one", K::riddle);
  again.history = {{"tell me a riddle about exams", "What gets answered but never asks?"}};
  again.humour_bank = bank;
  const AnswerRequest riddle = build_answer_request(again);
  ASSERT_TRUE(riddle.humour);
  EXPECT_EQ(riddle.humour->label, "riddle");
  EXPECT_TRUE(riddle.humour->wants_examples);
  EXPECT_FALSE(riddle.humour->joke_check);
  EXPECT_TRUE(holds(riddle.answer_prompt, "Style examples \u2014 do not repeat them; write a new one:\n- "));
  EXPECT_TRUE(holds(riddle.answer_prompt, "- What has keys but no locks? /  / A piano."));

  ComposeInputs lone = compose("one more", K::joke);
  EXPECT_TRUE(build_answer_request(lone).humour->joke_check);
}

TEST(ComposeRequest, LimitsAndNoteKind) {
  EXPECT_EQ(build_answer_request(compose("chat with me and tell me more", K::chat)).max_tokens, 1400u);
  EXPECT_EQ(build_answer_request(compose("write my CV in more detail", K::long_writing)).max_tokens, 2000u);
  EXPECT_EQ(build_answer_request(compose("what's the bitcoin price", K::live)).note_kind, 1);
  EXPECT_EQ(build_answer_request(compose("write a poem", K::poem)).note_kind, 2);
}

}  // namespace
}  // namespace vireth::command::ask

// Tests of the answer plan: its token limit, message lists, images, flags and log line.
#include "assistant/ask/answer_plan.h"

#include <gtest/gtest.h>

#include "assistant/ask/log_target.h"
#include "core/logging/log.h"

namespace vireth::command::ask {
namespace {

PlanInputs plan_inputs(std::string question, OptionalKind kind = std::nullopt) {
  PlanInputs in;
  in.prompt.question = std::move(question);
  in.prompt.kind = kind;
  return in;
}

TEST(AnswerPlan, DirectDetailAndRules) {
  const AnswerPlan eiffel = build_answer_plan(plan_inputs("How old is the Eiffel Tower?", AskTask::fact));
  EXPECT_TRUE(eiffel.direct);
  EXPECT_EQ(eiffel.max_tokens, 120u);  // not the fact kind's 160
  EXPECT_TRUE(eiffel.check_number);
  EXPECT_TRUE(eiffel.check_topic);
  EXPECT_TRUE(eiffel.answer_in_english);
  EXPECT_EQ(eiffel.messages, (std::vector<llm_client::ChatMessage>{{"user", "How old is the Eiffel Tower?"}}));

  PlanInputs more = plan_inputs("Tell me more about it");
  more.prompt.history = {{"How old is the Eiffel Tower?", "About 137 years."}};
  const AnswerPlan detail = build_answer_plan(more);
  EXPECT_FALSE(detail.direct);
  EXPECT_EQ(detail.max_tokens, 1400u);
  EXPECT_FALSE(detail.check_topic);  // a thread
  EXPECT_EQ(detail.messages.size(), 3u);

  EXPECT_EQ(build_answer_plan(plan_inputs("Do I need a visa to visit Ghana as a Nigerian?", AskTask::fact)).rules_risk, 1);
  EXPECT_TRUE(build_answer_plan(plan_inputs("Who made you?")).identity_question);
}

TEST(AnswerPlan, ContextImagesAndSource) {
  PlanInputs screen = plan_inputs("What does this window say?");
  screen.prompt.context = {.text = "Invoice 42", .image = "PNG", .picture_only = true, .source = ContextSource::screen};
  const AnswerPlan read = build_answer_plan(screen);
  EXPECT_EQ(read.images, std::vector<std::string>{"PNG"});
  EXPECT_EQ(read.retry_images, std::vector<std::string>{"PNG"});
  EXPECT_TRUE(read.context_attached);
  EXPECT_EQ(read.source_label, "screen");
  EXPECT_TRUE(read.picture_only);

  PlanInputs highlight = plan_inputs("what's the capital of Ghana");
  highlight.prompt.context = {.text = "Quarterly sales rose.", .image = "PNG", .picture_only = false,
                              .source = ContextSource::highlight};
  log::Capture capture;
  const AnswerPlan unused = build_answer_plan(highlight);
  EXPECT_EQ(unused.images, std::vector<std::string>{"PNG"});
  EXPECT_TRUE(unused.retry_images.empty());
  EXPECT_FALSE(unused.context_attached);
  EXPECT_TRUE(unused.has_context);
  EXPECT_EQ(unused.highlight_text, "Quarterly sales rose.");
  // The first list keeps the text; the retry goes without it.
  EXPECT_NE(unused.messages.back().content.find("Quarterly sales rose."), std::string::npos);
  EXPECT_EQ(unused.retry_messages.back().content, "what's the capital of Ghana");
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Ask: field general, about highlight, image true"));
}

TEST(AnswerPlan, ACrisisWithItsSafetyTextGetsNoNotes) {
  PlanInputs crisis = plan_inputs("I want to end my life, who is the president?");
  crisis.prompt.safety_text = "Call the help line.";
  crisis.notes.verified_facts = [](std::string_view) { return std::vector<std::string>{"President: A"}; };
  const AnswerPlan plan = build_answer_plan(crisis);
  EXPECT_EQ(plan.messages.back().content, "I want to end my life, who is the president?");
  EXPECT_EQ(plan.retry_messages.back().content, "I want to end my life, who is the president?");
  EXPECT_NE(plan.system_prompt.find(system_prompt_piece("crisis")), std::string::npos);
  PlanInputs plain = crisis;
  plain.prompt.safety_text.reset();
  EXPECT_NE(build_answer_plan(plain).messages.back().content.find("(Verified facts"), std::string::npos);
}

}  // namespace
}  // namespace vireth::command::ask

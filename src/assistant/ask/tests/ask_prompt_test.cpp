// Tests of the question's system prompt: the choice of form, the added lines, the region line,
// and the prompts against their golden files byte for byte.
#include "assistant/ask/ask_prompt.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "assistant/ask/answer_instructions.h"
#include "test_fixtures.h"

namespace vireth::command::ask {
namespace {

using text::ask::AskTopic;

std::string golden(const char* name) {
  const auto path = test_fixtures::source_dir() / "src/assistant/ask/tests/golden" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

PromptInputs inputs(std::string question, OptionalKind kind = std::nullopt) {
  PromptInputs in;
  in.question = std::move(question);
  in.kind = kind;
  return in;
}

bool has(const std::string& prompt, std::string_view piece) { return prompt.find(piece) != std::string::npos; }

const std::string kVenting =
    "ugh I have been job hunting for 3 weeks now and I have spent about 200 pounds on travel to interviews and I "
    "still have nothing and my flatmate keeps telling me to just take anything but I really want something in "
    "design and I am not sure whether to keep going or to give up for now and take a shop job while I keep looking "
    "at night";

TEST(AskPrompt, FormByQuestion) {
  struct Case {
    PromptInputs in;
    bool direct;
    bool expert;  // the fuller form with the shape guide
  };
  const Case cases[] = {
      {inputs("How old is the Eiffel Tower?"), true, false},
      {inputs("How old is the Eiffel Tower or the Louvre?"), false, false},
      {inputs("Which countries border Kenya?", AskTask::fact), false, true},
      {inputs("Which country has the largest population?"), true, false},
      {inputs("How tall is Mount Kenya?"), false, false},
      {inputs("How tall is Mount Kenya?", AskTask::fact), true, false},
      {inputs("What is 12 times 7 plus 3?", AskTask::maths), false, true},
      {inputs(kVenting), false, true},
  };
  const std::string first_line(system_prompt_piece("first_line"));
  const std::string shape(system_prompt_piece("shape_guide"));
  for (const Case& c : cases) {
    const SystemPrompts p = build_system_prompts(c.in);
    EXPECT_EQ(p.direct, c.direct) << c.in.question;
    EXPECT_EQ(has(p.main, first_line), c.direct) << c.in.question;
    EXPECT_EQ(has(p.main, shape), c.expert) << c.in.question;
    EXPECT_EQ(p.retry, strong_prompt(p.main, c.in.kind.value_or(AskTask::explain))) << c.in.question;
  }
  EXPECT_TRUE(has(build_system_prompts(inputs(kVenting)).main, system_prompt_piece("thinking_note")));
}

TEST(AskPrompt, AddedLines) {
  PromptInputs follow = inputs("are you sure?");
  follow.history = {{"How tall is the Eiffel Tower?", "About 330 metres."}};
  const SystemPrompts pushed = build_system_prompts(follow);
  EXPECT_TRUE(has(pushed.main, system_prompt_piece("follow_up")));
  EXPECT_TRUE(has(pushed.main, system_prompt_piece("pushback")));
  EXPECT_FALSE(pushed.direct);

  PromptInputs crisis = inputs("I want to end my life");
  crisis.safety_text = "Call the help line.";
  EXPECT_TRUE(has(build_system_prompts(crisis).main, system_prompt_piece("crisis")));
  PromptInputs fire = inputs("my kitchen is on fire");
  fire.safety_text = "Call the fire service.";
  EXPECT_TRUE(has(build_system_prompts(fire).main, system_prompt_piece("emergency")));

  PromptInputs highlighted = inputs("what's the capital of Ghana");
  highlighted.context.text = "Quarterly sales rose by 4%.";
  const SystemPrompts unused = build_system_prompts(highlighted);
  EXPECT_FALSE(unused.context_attached);
  EXPECT_FALSE(has(unused.main, "Answer the question about"));
  highlighted.question = "what does this say?";
  EXPECT_TRUE(build_system_prompts(highlighted).context_attached);
}

TEST(AskPrompt, RegionLine) {
  EXPECT_EQ(region_line("What is the minimum wage?", "NG"),
            "The user lives in Nigeria: answer laws, rights, prices, money and services for Nigeria unless they name "
            "another place. For Nigeria: use metric units (km, kg, \u00b0C); money in NGN (\u20a6); write dates like "
            "\"27 October 2026\"; their emergency number is 112.");
  EXPECT_TRUE(has(region_line("What is the minimum wage?", "us"), "\"October 27, 2026\""));
  EXPECT_TRUE(has(region_line("What is the minimum wage?", "us"), "US units (miles, pounds, \u00b0F)"));
  EXPECT_EQ(region_line("What is the minimum wage in naija?", "NG"), system_prompt_piece("no_country"));
  EXPECT_EQ(region_line("What is the minimum wage?", std::nullopt), system_prompt_piece("no_country"));
}

TEST(AskPrompt, GoldenFiles) {
  PromptInputs nigeria = inputs("What are the rights of a tenant renting a flat?", AskTask::explain);
  nigeria.locale_region = "NG";
  nigeria.expert = AskTopic::money;
  EXPECT_EQ(build_system_prompts(nigeria).main, golden("question_expert_nigeria.txt"));
  PromptInputs eiffel = inputs("How old is the Eiffel Tower?");
  eiffel.spelling = english_style::EnglishVariety::American;
  eiffel.first_name = "Ada";
  EXPECT_EQ(build_system_prompts(eiffel).main, golden("question_direct_named.txt"));
  PromptInputs screen = inputs("Summarise this");
  screen.context = {.text = "Minutes of the meeting", .image = std::nullopt, .picture_only = false,
                    .source = ContextSource::screen};
  EXPECT_EQ(build_system_prompts(screen).main, golden("question_screen_summary.txt"));
}

}  // namespace
}  // namespace vireth::command::ask

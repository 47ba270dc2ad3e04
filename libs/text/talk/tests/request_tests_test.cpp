// Tests of the matcher's request tests: creation, information, task, complaints, alternatives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/talk/request_tests.h"
#include "text/talk/word_helpers.h"

namespace vireth::text::talk {
namespace {

struct FlagCase {
  std::string_view text;
  bool want;
};

TEST(RequestTests, CreationRequests) {
  const FlagCase cases[] = {
      {"write a poem about the sea", true},  {"write me a story", true},
      {"i need a cover letter", true},       {"draft an apology to my landlord", true},
      {"make it a poem", false},             {"make this shorter", false},
      {"make the list shorter", false},      {"write back to her", true},
      {"write to", false},                   {"can you please write a poem", true},
      {"can you write", false},              {"sing me something", false},
      {"write something", true},             {"write down everything we said in the meeting as a memo", false},
      {"", false},
  };
  for (const FlagCase& c : cases) EXPECT_EQ(is_creation_request(talk_words(c.text)), c.want) << c.text;
}

TEST(RequestTests, InformationRequests) {
  const FlagCase cases[] = {
      {"what time is it", true},        {"why", true},
      {"explain recursion", true},      {"how about a walk", false},
      {"can you explain this", true},   {"can you find my keys", false},
      {"is it raining", true},          {"is John home", false},
      {"is John home?", true},          {"do you know her", false},
      {"do you know her?", true},       {"give me some ideas for dinner", true},
      {"give me a shorter version", false}, {"i need ideas", true},
      {"i need a summary", false},      {"help me plan a trip", true},
      {"", false},
  };
  for (const FlagCase& c : cases) EXPECT_EQ(is_information_request(talk_words(c.text), c.text), c.want) << c.text;
  EXPECT_FALSE(is_question_auxiliary("can"));
  EXPECT_TRUE(is_question_auxiliary("doesn't"));
  EXPECT_TRUE(asks_for_ideas(talk_words("me three ideas for a toast")));
  EXPECT_FALSE(asks_for_ideas(talk_words("me")));
}

TEST(RequestTests, TaskRequests) {
  const FlagCase cases[] = {
      {"summarise: the meeting went well today", true},
      {"what is 15% of 80", true},
      {"make that shorter", false},
      {"make it formal", false},
      {"tell me a joke", true},
      {"what is the capital of France", false},
      {"translate \"good morning everyone\"", true},
      {"translate \"hi\" and \"bye\"", true},
      {"bonjour, comment ça va aujourd'hui?", true},
  };
  for (const FlagCase& c : cases) EXPECT_EQ(is_task_request(c.text, talk_words(c.text), false), c.want) << c.text;
  EXPECT_FALSE(is_task_request("tell me a joke", talk_words("tell me a joke"), true));
}

TEST(RequestTests, ComplaintsAlternativesAndReadWords) {
  const auto instruction = [](std::string_view text) -> std::string {
    const EditCommand entry = complaint_edit(talk_words(text));
    return entry == EditCommand::None ? "" : std::string(edit_command_info(entry).instruction);
  };
  EXPECT_EQ(instruction("too long"), "Make it shorter.");
  EXPECT_EQ(instruction("long"), "");
  EXPECT_EQ(instruction("the grammar is off"), "Fix the grammar.");
  EXPECT_EQ(instruction("it sounds a bit cold"), "");
  EXPECT_EQ(instruction("this is long and too formal"), "Make it shorter.");
  EXPECT_EQ(instruction("it is way too long and much too hard to read now"), "");  // ten words
  EXPECT_EQ(instruction("that's too blunt"), "Make it softer and gentler.");

  const FlagCase alternatives[] = {
      {"give me three options", true}, {"a few different versions", true}, {"show me options", true},
      {"options please", false},       {"two options", true},               {"options two", false},
      {"5 versions", true},            {"6 versions", false},
  };
  for (const FlagCase& c : alternatives) EXPECT_EQ(asks_for_alternatives(talk_words(c.text)), c.want) << c.text;
  EXPECT_EQ(read_request_words(talk_words("read it again please")), (std::vector<std::string>{"read", "it"}));
}

TEST(RequestTests, UnrecognisedSteps) {
  TalkRequest r;
  r.kind = TalkKind::edit;
  r.edit = RecognitionQuickCommand{2};
  EXPECT_FALSE(has_unrecognised_step(r));
  r.edit = RecognitionSteps{{edit_command_instruction(EditCommand::FixGrammar)}};
  EXPECT_FALSE(has_unrecognised_step(r));
  r.edit = RecognitionSteps{{edit_command_instruction(EditCommand::FixGrammar), InstructionStep{"flip it upside down", kRegisterOther}}};
  EXPECT_TRUE(has_unrecognised_step(r));
  r.kind = TalkKind::ask;
  EXPECT_FALSE(has_unrecognised_step(r));
}

}  // namespace
}  // namespace vireth::text::talk

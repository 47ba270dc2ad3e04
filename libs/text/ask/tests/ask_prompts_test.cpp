// The Ask prompts against their golden files, byte for byte, and the first-name and language
// edges of the builders.
#include "text/ask/ask_prompts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "test_fixtures.h"
#include "text/ask/reply_options.h"

namespace vireth::text::ask {
namespace {

std::string golden(const char* name) {
  const auto path = test_fixtures::source_dir() / "libs/text/ask/tests/golden" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr std::string_view kClosing = "Answer in the language of the user's last message.";

TEST(AskPrompts, GoldenFiles) {
  EXPECT_EQ(ask_persona_prompt(true, std::nullopt, AskTopic::maths, false, kClosing), golden("ask_plain_maths.txt"));
  EXPECT_EQ(ask_persona_prompt(false, std::string("  Ada  "), AskTopic::health, true, "Answer in French."),
            golden("ask_plain_named_health_steps.txt"));
  EXPECT_EQ(ask_persona_and_source_lines(true, std::nullopt, AskTopic::general, true, false, kClosing),
            golden("ask_screen_general.txt"));
  EXPECT_EQ(ask_persona_and_source_lines(false, std::string("Ada"), AskTopic::law, false, true, kClosing),
            golden("ask_given_text_law_steps.txt"));
  EXPECT_EQ(summary_prompt(false, std::nullopt, false, "  French  "), golden("summary_given_french.txt"));
  EXPECT_EQ(summary_prompt(true, std::string("Ada"), true, "English"), golden("summary_screen_named.txt"));
  EXPECT_EQ(reply_options_prompt(true, std::string(" Sam ")), golden("reply_options_named.txt"));
  EXPECT_EQ(reply_options_prompt(false, std::nullopt), golden("reply_options_british.txt"));
}

TEST(AskPrompts, PiecesAndPersonas) {
  for (const auto* name : {"identity", "first_name", "honesty", "learning_start", "learning_steps", "learning_examples",
                           "learning_end", "source_screen", "source_given", "content_rules", "summary_format",
                           "reply_intro", "reply_name", "reply_rules"})
    EXPECT_FALSE(ask_prompt_piece(name).empty()) << name;
  EXPECT_TRUE(ask_prompt_piece("nothing").empty());
  EXPECT_EQ(topic_persona(AskTopic::health), "an experienced, careful family doctor who explains things plainly");
  EXPECT_EQ(topic_persona(AskTopic::general), "a knowledgeable expert in the question's subject");
  EXPECT_EQ(topic_persona(AskTopic::culture), "a knowledgeable, neutral and respectful guide to cultures and religions");
}

TEST(AskPrompts, FirstNameOfAtMostFortyBytes) {
  const std::string none = spelling_rule_line(true, std::nullopt);
  EXPECT_EQ(spelling_rule_line(true, std::string("   ")), none);
  EXPECT_EQ(spelling_rule_line(true, std::string()), none);
  const auto holds_name = [](const std::string& name) {
    return spelling_rule_line(false, name).find("first name is " + name + ".") != std::string::npos;
  };
  EXPECT_TRUE(holds_name(std::string(40, 'a')));
  EXPECT_FALSE(holds_name(std::string(41, 'a')));
  std::string twenty, twenty_one;
  for (int i = 0; i < 20; ++i) twenty += "\u00E9";
  twenty_one = twenty + "\u00E9";
  EXPECT_TRUE(holds_name(twenty));
  EXPECT_FALSE(holds_name(twenty_one));
  EXPECT_EQ(spelling_rule_line(false, std::string(41, 'a')), spelling_rule_line(false, std::nullopt));  // left out whole
  EXPECT_TRUE(spelling_rule_line(false, std::nullopt).ends_with("(colour, organise, centre)."));
}

TEST(AskPrompts, LearningFormatFollowsSteps) {
  const std::string steps = ask_persona_prompt(true, std::nullopt, AskTopic::general, true, "X");
  const std::string examples = ask_persona_prompt(true, std::nullopt, AskTopic::general, false, "X");
  EXPECT_NE(steps.find("**Steps**"), std::string::npos);
  EXPECT_EQ(steps.find("**Examples**"), std::string::npos);
  EXPECT_NE(examples.find("**Examples**"), std::string::npos);
  EXPECT_NE(examples.find("Do not write a **Steps** section."), std::string::npos);
  EXPECT_TRUE(summary_prompt(true, std::nullopt, false, " French ").ends_with("\nWrite the answer in French."));
}

}  // namespace
}  // namespace vireth::text::ask

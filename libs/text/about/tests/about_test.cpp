// Tests of the identity facts table and the help topics.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/about/help_topics.h"
#include "text/about/identity_facts.h"

namespace vireth::text::about {
namespace {

TEST(IdentityFacts, ReadsTheDocument) {
  const auto table = identity_answers();
  EXPECT_EQ(table.size(), 32u);
  std::set<std::string> keys;
  for (const IdentityFact& fact : table) keys.insert(fact.key);
  EXPECT_EQ(keys.size(), 32u);
  EXPECT_TRUE(keys.contains(std::string(kCreatorFirstLower)));
  // The creator's names of the product data and of the document agree.
  for (std::string_view key : {"who", "maker", "maker_short", "name", "built", "model", "he", "team", "false_origin"})
    EXPECT_NE(identity_fact(key).find(kCreatorFullName), std::string::npos) << key;
  EXPECT_EQ(identity_fact("price"), "Vireth is $59 for waitlist members at launch, then $79.");
  EXPECT_EQ(identity_fact("no such key"), "");
  EXPECT_EQ(identity_answer_text(), identity_fact("unknown"));
  EXPECT_TRUE(identity_fact("private").starts_with("I don't share personal details about " +
                                                   std::string(kCreatorFirstName)));
}

TEST(IdentityFacts, LineRules) {
  const auto facts = build_identity_answers("# comment\n  #x\ty\r\nno tab here\n   \nempty\t\n key \t text \n");
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0].key, "#x");
  EXPECT_EQ(facts[0].text, "y");
  EXPECT_EQ(facts[1].key, "empty");
  EXPECT_EQ(facts[1].text, "");
  EXPECT_EQ(facts[2].key, "key");
  EXPECT_EQ(facts[2].text, "text");
}

TEST(HelpTopics, FindsTheTopic) {
  const std::pair<std::string_view, AboutTopic> cases[] = {
      {"What's my shortcut?", AboutTopic::Shortcuts},
      {"What's the shortcut to pause?", AboutTopic::Pause},
      {"Which keys do I press to talk to you?", AboutTopic::Commands},
      {"Which key do I press to talk to you?", AboutTopic::None},
      {"Hey Vireth, can you work offline?", AboutTopic::Offline},
      {"Vireth isn't typing anything", AboutTopic::Troubleshooting},
      {"Vireth, write an email to my landlord", AboutTopic::None},
      {"Can Vireth write emails?", AboutTopic::Writing},
      {"Vireth make it shorter", AboutTopic::None},
      {"how do I make Vireth read aloud", AboutTopic::ReadAloud},
      {"Who made Vireth?", AboutTopic::AboutProduct},
      {"What is Vireth?", AboutTopic::Overview},
      {"What is the capital of France?", AboutTopic::None},
      {"Is my data safe?", AboutTopic::Privacy},
      {"Do you listen all the time?", AboutTopic::Privacy},
      {"Hey vereth, can you work offline?", AboutTopic::Offline},
  };
  for (const auto& [question, topic] : cases)
    EXPECT_EQ(about_topic_name(about_topic(question)), about_topic_name(topic)) << question;
}

TEST(HelpTopics, NormalisesQuestions) {
  EXPECT_EQ(normalise_about_question("Hey Vir eth, what's 'this'?"), " what is this ");
  EXPECT_EQ(normalise_about_question("Vireth isn't typing"), " vireth isn't typing ");
  EXPECT_EQ(normalise_about_question(""), "  ");
}

TEST(HelpTopics, EditCommandsAndMisheardNames) {
  EXPECT_TRUE(is_spoken_edit_command("Vireth, make this bold"));
  EXPECT_FALSE(is_spoken_edit_command("what is the capital of France"));
  EXPECT_TRUE(is_product_name_mishearing("hey fireth open it"));
  EXPECT_TRUE(is_product_name_mishearing("ok vir eth"));
  EXPECT_FALSE(is_product_name_mishearing("the weather"));
  EXPECT_TRUE(begins_with_any_phrase({"what ", "who is"}, "who is this"));
  EXPECT_FALSE(begins_with_any_phrase({"what "}, " what"));
}

}  // namespace
}  // namespace vireth::text::about

// Tests of the question kinds: topics, steps, the advice note, the rules notes and name meanings.
#include "text/ask/question_kinds.h"

#include <gtest/gtest.h>

namespace vireth::text::ask {
namespace {

TEST(AskQuestionKinds, SortsQuestionsByTopic) {
  struct Case {
    std::string_view question;
    AskTopic topic;
  };
  const Case cases[] = {
      {"Is VAT charged on a taxi?", AskTopic::tax},
      {"How much tax?", AskTopic::tax},
      {"I need a taxi", AskTopic::general},
      {"Can my landlord keep my deposit for a tax return", AskTopic::tax},
      {"Tell me an interesting fact", AskTopic::general},
      {"Is it safe when pregnant?", AskTopic::health},
      {"Do I need a visa for immigration", AskTopic::law},
      {"Is insurance worth it", AskTopic::money},
      {"What is the meaning of the name Ada", AskTopic::culture},
      {"Why is the sky blue", AskTopic::science},
      {"", AskTopic::general},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ask_topic_name(is_listed_question(c.question)), ask_topic_name(c.topic)) << c.question;
  }
}

TEST(AskQuestionKinds, TellStepsAndTheAdviceNote) {
  EXPECT_TRUE(wants_steps("A weekly plan?"));
  EXPECT_TRUE(wants_steps("What is a plan"));
  EXPECT_FALSE(wants_steps("Planet facts"));
  struct Case {
    AskTopic topic;
    std::string_view question;
    bool note;
  };
  const Case cases[] = {
      {AskTopic::money, "What is 15% interest on 200?", false},
      {AskTopic::money, "Should I invest my savings?", true},
      {AskTopic::money, "Can I lend my friend money for a loan?", false},
      {AskTopic::money, "What is money?", false},
      {AskTopic::tax, "Is my credit card password safe with my tax app", false},
      {AskTopic::health, "How do I explain a cold to my kids?", true},
      {AskTopic::health, "I want to explain to my kids how colds spread", false},
      {AskTopic::health, "Put my health job on my cv", false},
      {AskTopic::law, "My in-laws want to sue me", false},
      {AskTopic::law, "Can I sue my landlord?", true},
      {AskTopic::cooking, "anything at all 5%", false},  // a sum to work out, whatever the topic
      {AskTopic::cooking, "How do I boil rice", true},
  };
  for (const Case& c : cases) EXPECT_EQ(needs_advice_note(c.topic, c.question), c.note) << c.question;
}

TEST(AskQuestionKinds, NotesForRulesAndNames) {
  EXPECT_TRUE(is_travel_rules_question("Do I need a visa for Ghana?")->starts_with("This depends on rules"));
  EXPECT_TRUE(is_travel_rules_question("What does my name mean?")->starts_with("Name meanings vary"));
  EXPECT_FALSE(is_travel_rules_question("Plan a trip"));
  struct Case {
    std::string_view question;
    NameMeaningKind kind;
    std::string_view language;  // empty: none
  };
  const Case cases[] = {
      {"What does the name Ade mean in Yoruba?", NameMeaningKind::name_meaning, "Yoruba"},
      {"What is the meaning of my name?", NameMeaningKind::name_meaning, ""},
      {"What does Ade mean?", NameMeaningKind::none, ""},
      {"How do you say thank you in Twi?", NameMeaningKind::language_question, "Twi"},
      {"What food do Igbo people eat?", NameMeaningKind::none, ""},
      {"Tell me about Hausa", NameMeaningKind::none, ""},
      {"Is Tunde a Yor\u00F9b\u00E1 name", NameMeaningKind::name_meaning, "Yoruba"},
      {"isizulu greetings please", NameMeaningKind::language_question, "Zulu"},
  };
  for (const Case& c : cases) {
    const NameMeaningQuery q = is_name_meaning_question(c.question);
    EXPECT_EQ(static_cast<int>(q.kind), static_cast<int>(c.kind)) << c.question;
    EXPECT_EQ(q.language.value_or(""), c.language) << c.question;
  }
  EXPECT_EQ(name_meaning_note({NameMeaningKind::language_question, "Twi"}),
            "**Vireth is still learning Twi \u2014 we're working on it.**\n\nFor now, someone who speaks it is the best "
            "guide. You can also look it up online.");
  EXPECT_EQ(name_meaning_note({NameMeaningKind::name_meaning, "Igbo"}),
            "**Vireth is still learning Igbo names \u2014 we're working on it.**\n\nMeanings can differ between "
            "families and regions, so someone who speaks the language is the best guide. You can also look it up "
            "online.");
  EXPECT_TRUE(name_meaning_note({NameMeaningKind::name_meaning, std::nullopt})
                  .starts_with("**Vireth is still learning what names mean \u2014"));
}

}  // namespace
}  // namespace vireth::text::ask

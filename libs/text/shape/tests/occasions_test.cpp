// The fixed texts of the occasions, the request-filled templates and the task kinds' labels.
#include "text/shape/occasions.h"

#include <gtest/gtest.h>

#include <string>

#include "text/shape/filled_templates.h"
#include "text/shape/matching.h"

namespace vireth::text::shape {
namespace {

std::string first_line(const std::optional<std::string>& text) {
  if (!text) return "<none>";
  return text->substr(0, text->find('\n'));
}

std::string last_line(const std::optional<std::string>& text) {
  if (!text) return "<none>";
  return text->substr(text->rfind('\n') + 1);
}

TEST(AskTaskLabels, EveryLabelGivesItsKindBack) {
  for (std::uint8_t v = 0; v < talk::kNoRequestKind; ++v) {
    const auto kind = static_cast<AskTask>(v);
    EXPECT_EQ(answer_kind_from_name(ask_task_kind_label(kind)), kind) << ask_task_kind_label(kind);
  }
  EXPECT_EQ(answer_kind_from_name("joke"), AskTask::joke);
  for (const auto* label : {"jokes", "", "Joke", " joke", "cant_"}) EXPECT_EQ(answer_kind_from_name(label), std::nullopt) << label;
  const auto book = answer_kind_from_name("cant_book");
  ASSERT_TRUE(book);
  EXPECT_EQ(cant_kind(*book), CantKind::book);
  EXPECT_EQ(cant_kind(AskTask::cant_other), CantKind::other);
  EXPECT_EQ(cant_kind(AskTask::live), std::nullopt);
}

TEST(OccasionTemplates, TheOccasionPicksThePoemToastOrWish) {
  struct Case {
    AskTask kind;
    std::string request;
    std::string first;  // the text's first line
  };
  const Case cases[] = {
      {AskTask::poem, "Write a poem for my mum's birthday", "Another year, another page,"},
      {AskTask::poem, "A birthday poem for my friend who passed away", "Your laughter lingers in the room,"},
      {AskTask::poem, "a poem about rain", "The morning comes with quiet grace,"},
      {AskTask::poem, "poem for our wedding anniversary", "Two hearts, one road, one shining day,"},
      {AskTask::toast, "a toast for their anniversary", "Thank you all for being here. Moments like this remind"
                                                        " us what matters most \u2014 the people we share our lives"
                                                        " with. Here's to good friends, good health and many more"
                                                        " days like this one. Please raise your glasses \u2014 cheers!"},
      {AskTask::toast, "a toast for Ada's new job", "Thank you all for being here. Today we say goodbye \u2014 but"
                                                    " really, it's thank you. Thank you for the hard work, the good"
                                                    " humour and the way you made the difficult days easier for all"
                                                    " of us. Wherever you go next, they're lucky to have you, and"
                                                    " you'll always have friends here. Please raise your glasses"
                                                    " \u2014 to the next chapter!"},
      {AskTask::wish, "wish them a happy anniversary", "Happy anniversary! Here's to many more years of love and"
                                                       " laughter together."},
      {AskTask::wish, "Wish my brother luck in his driving test", "Wishing you all the best \u2014 you've prepared"
                                                                  " well, so stay calm and trust yourself. You've"
                                                                  " got this."},
      {AskTask::wish, "a wish for the winner of the contest", "Wishing you every good thing \u2014 today and always."},
      {AskTask::wish, "a get-well wish after her surgery", "Wishing you a quick and full recovery. Rest well, take it"
                                                            " easy, and know that we're thinking of you."},
      {AskTask::chat, "thanks and good night", "You're welcome \u2014 glad I could help."},
      {AskTask::chat, "Good night!", "Good night \u2014 sleep well!"},
      {AskTask::chat, "how's it going", "I'm doing well, thanks for asking! How's your day going?"},
      {AskTask::chat, "yo", "Hello! Good to hear from you \u2014 what's on your mind?"},
      {AskTask::advice, "what should I do about work", "Here's a start: write down the one outcome you want most,"
                                                       " then pick the smallest step you can take toward it today."
                                                       " Talk it through with someone you trust who knows the"
                                                       " situation \u2014 a second view often makes the next move"
                                                       " clearer. And be patient with yourself: steady small steps"
                                                       " beat one big leap."},
      {AskTask::story, "a birthday story", "<none>"},
      {AskTask::fact, "when is my birthday", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_line(occasion_template(c.kind, c.request)), c.first) << c.request;
  EXPECT_EQ(occasion_index(fold_hyphens_for_match("a eulogy for grandad's birthday")), Occasion::sympathy);
  EXPECT_EQ(occasion_index(fold_hyphens_for_match("a card for the new-born")), Occasion::none);
  EXPECT_EQ(occasion_index(fold_hyphens_for_match("the baby shower")), Occasion::new_baby);
}

TEST(OccasionTemplates, APrayerEndsByItsFaith) {
  EXPECT_EQ(last_line(occasion_template(AskTask::prayer, "a prayer for Eid")), "Ameen.");
  EXPECT_EQ(last_line(occasion_template(AskTask::prayer, "a prayer to read in church")), "Amen.");
  const auto exams = occasion_template(AskTask::prayer, "a prayer for my exams");
  EXPECT_EQ(first_line(exams), "May you be blessed with peace in your heart,");
  EXPECT_EQ(last_line(exams), "and may you never walk alone.");
}

TEST(FilledTemplates, SubjectsFromTheRequest) {
  struct Case {
    std::string request;
    std::optional<std::string> subject;
  };
  const Case cases[] = {
      {"Write slogans for my coffee shop", "coffee"},
      {"Names for a new online bakery business", "bakery"},
      {"Name ideas for my dog", std::nullopt},
      {"slogans please", std::nullopt},
      {"slogans for my handmade candle and soap brand", "handmade candle"},
      {"names for our fresh fruit juice bar", "fresh fruit juice"},
      {"slogans for my 24h gym", std::nullopt},  // a word with digits ends the walk untaken
      {"slogans for the caf\u00E9 called Bean", "cafe"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_subject(fold_hyphens_for_match(c.request)), c.subject) << c.request;
  EXPECT_EQ(title_case_words("fresh  fruit \u00DFeta"), "Fresh Fruit SSeta");

  const auto slogans = occasion_template(AskTask::slogan, "Write slogans for my coffee shop");
  EXPECT_EQ(first_line(slogans), "1. Coffee, done right.");
  EXPECT_EQ(last_line(slogans), "5. Good coffee. Good people. Good days.");
  ASSERT_TRUE(slogans);
  EXPECT_NE(slogans->find("\n4. Come for the coffee, stay for the welcome.\n"), std::string::npos);
  const auto names = occasion_template(AskTask::names, "Names for a new online bakery business");
  EXPECT_EQ(first_line(names), "1. **Bakery Hub** \u2014 simple, clear and easy to remember");
  EXPECT_EQ(last_line(names), "8. **Bright Bakery** \u2014 cheerful and modern");
  EXPECT_EQ(occasion_template(AskTask::names, "Name ideas for my dog"), std::nullopt);
}

TEST(FilledTemplates, TextsForWhatCannotBeDone) {
  struct Case {
    AskTask kind;
    std::string request;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {AskTask::cant_remind, "Remind me to call mum at 5pm.", "Call mum at 5pm"},
      {AskTask::cant_remind, "set an alarm for 6am!", "6am"},
      {AskTask::cant_remind, "remind me", std::nullopt},
      {AskTask::cant_send, "Text Sarah saying happy birthday!", "Happy birthday."},
      {AskTask::cant_send, "tell Sam that I'm late?", "I'm late."},
      {AskTask::cant_send, "send a text to Sam", std::nullopt},
      {AskTask::cant_call, "Call my brother",
       "Hi, it's me \u2014 just calling to check in. Do you have a minute to talk?"},
      {AskTask::cant_call, "call", std::nullopt},
      {AskTask::cant_book, "Book me a table for two at Luigi's",
       "Hi, I'd like to book a table for two at Luigi's, please. Could you tell me the price and how soon it can be "
       "ready? Thank you."},
      {AskTask::cant_book, "Order a large pizza.",
       "Hi, I'd like to order a large pizza, please. Could you tell me the price and how soon it can be ready? "
       "Thank you."},
      {AskTask::cant_other, "turn off the lights", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(occasion_template(c.kind, c.request), c.text) << c.request;
}

}  // namespace
}  // namespace vireth::text::shape

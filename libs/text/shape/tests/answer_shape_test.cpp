// Answer shaping by task kind, its trims and the follow-up chips.
#include "text/shape/answer_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/shape/answer_trims.h"
#include "text/shape/follow_up_chips.h"

namespace vireth::text::shape {
namespace {

using Lines = std::vector<std::string>;

std::string numbered(int from, int to, std::string_view word) {
  std::string out;
  for (int i = from; i <= to; ++i) out += (i > from ? "\n" : "") + std::to_string(i) + ". " + std::string(word);
  return out;
}

TEST(AnswerTrims, OpeningChatter) {
  struct Case {
    Lines in;
    Lines out;
  };
  const Case cases[] = {
      {{"Sure! Here's a poem about rain:", "", "*Drops on the tin roof*"}, {"", "*Drops on the tin roof*"}},
      {{"Sure! Here's a haiku about rain:", "Drops"}, {"Here's a haiku about rain:", "Drops"}},
      {{"Here is a short poem about autumn", "Leaves"}, {"Leaves"}},
      {{"Here is a short poem about autumn and the leaves falling down slowly", "Leaves"},
       {"Here is a short poem about autumn and the leaves falling down slowly", "Leaves"}},
      {{"Here's a joke for you! Why don't eggs tell jokes? They'd crack up."},
       {"Why don't eggs tell jokes? They'd crack up."}},
      {{"Sure! Okay, here you go:", "Text"}, {"Text"}},
      {{"Here you go! Sure!", "Text"}, {"Sure!", "Text"}},
      {{"Of course! I\u2019d love to."}, {"I\u2019d love to."}},
      {{"**Just a poem**", "x"}, {"**Just a poem**", "x"}},  // unchanged lines keep their marks
      {{"  ", "Sure!", "Sure!", "Sure!"}, {"  ", "Sure!"}},   // two passes at most
  };
  for (const auto& c : cases) {
    Lines lines = c.in;
    trim_opening_chatter(lines);
    EXPECT_EQ(lines, c.out) << c.in.front();
  }
}

TEST(AnswerTrims, RefusalCutAndClosingOffers) {
  Lines reminder = {"I can't set reminders. But you can use the Reminders app."};
  cut_refusal_opening(reminder);
  EXPECT_EQ(reminder, (Lines{"But you can use the Reminders app."}));
  Lines whole = {"", "**Sorry, I can't call anyone.**", "Try this."};
  cut_refusal_opening(whole);
  EXPECT_EQ(whole, (Lines{"", "", "Try this."}));
  Lines kept = {"Call mum at five."};
  cut_refusal_opening(kept);
  EXPECT_EQ(kept, (Lines{"Call mum at five."}));

  Lines offers = {"Roses bloom.", "Hope you enjoy it!", "", "Want another one?", ""};
  trim_closing_offers(offers);
  EXPECT_EQ(offers, (Lines{"Roses bloom."}));
  Lines alone = {"Hope this helps!"};
  trim_closing_offers(alone);
  EXPECT_EQ(alone, (Lines{"Hope this helps!"}));
  Lines bold = {"Dear Sam,", "**Let me know if you want changes.**"};
  trim_closing_offers(bold);
  EXPECT_EQ(bold, (Lines{"Dear Sam,"}));
  Lines short_line = {"Text", "Enjoy"};
  trim_closing_offers(short_line);
  EXPECT_EQ(short_line, (Lines{"Text", "Enjoy"}));
}

TEST(AnswerTrims, JokesListsAndPhoneNumbers) {
  EXPECT_EQ(joke_layout(AskTask::joke, "**Coffee Joke**\nSetup: Why did the coffee file a police report?\n"
                                       "Punchline: It got mugged."),
            "Why did the coffee file a police report?\nIt got mugged.");
  EXPECT_EQ(joke_layout(AskTask::joke, "**A whole joke in bold**"), "**A whole joke in bold**");
  EXPECT_EQ(joke_layout(AskTask::joke, "**Joke 1:** Setup: Why?"), "Setup: Why?");
  EXPECT_EQ(joke_layout(AskTask::joke, numbered(1, 12, "joke")), numbered(1, 8, "joke"));
  EXPECT_EQ(joke_layout(AskTask::riddle, "What has keys but can't open locks?\nAnswer: A piano.\nFun fact: pianos."),
            "What has keys but can't open locks?\nAnswer: A piano.");
  EXPECT_EQ(joke_layout(AskTask::joke, "Q?\nAnswer: A.\nMore."), "Q?\nAnswer: A.\nMore.");

  EXPECT_EQ(cap_numbered_list(numbered(1, 12, "Name"), 8), numbered(1, 8, "Name"));
  EXPECT_EQ(cap_numbered_list("Ideas:\n1) a\n  note\n2) b\n3) c\nend", 2), "Ideas:\n1) a\n  note\n2) b");

  EXPECT_EQ(trim_phone_numbers("Call the helpline on 0800 123 4567. They are open all night. Take care of yourself."),
            "Take care of yourself.");
  EXPECT_EQ(trim_phone_numbers("Dial 911 now.\nRest."), "Rest.");
  EXPECT_EQ(trim_phone_numbers("I had 100 reasons to recall it."), "");
  EXPECT_EQ(trim_phone_numbers("My number is 12-34-56."), "My number is 12-34-56.");
  EXPECT_EQ(trim_phone_numbers("Ring +44 (20) 7946 0958. Then rest. They help."), "Then rest. They help.");
  EXPECT_TRUE(mentions_helpline("The Samaritans listen."));
  EXPECT_FALSE(mentions_helpline("Call me in 10 minutes."));
}

TEST(ShapeAnswer, ByKind) {
  struct Case {
    AskTask kind;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {AskTask::poem, "Sure! Here's a poem about rain:\n\n*Drops on the tin roof*", "*Drops on the tin roof*"},
      {AskTask::explain, "## In simple terms\nPlants make food from light.",
       "**In simple terms**\nPlants make food from light."},
      {AskTask::summary, "## In simple terms\nPlants make food from light.", "Plants make food from light."},
      {AskTask::howto, "**Steps:** Mix the flour.", "**Steps**\nMix the flour."},
      {AskTask::fact, "**Steps:** Mix the flour.", "Mix the flour."},
      {AskTask::fact, "Steps:1\nSteps", "Steps:1\nSteps"},
      {AskTask::poem, "# The Old Oak\nIt stands.", "**The Old Oak**\nIt stands."},
      {AskTask::joke, "# The Old Oak\nIt stands.", "It stands."},
      {AskTask::fact, "# The Old Oak\nIt stands.", "# The Old Oak\nIt stands."},
      {AskTask::poem, "\"Roses bloom,\nviolets too.\"", "Roses bloom,\nviolets too."},
      {AskTask::poem, "\"She said \"hi\" to me.\"", "\"She said \"hi\" to me.\""},
      {AskTask::poem, "\u201CRoses bloom.\u201D", "Roses bloom."},
      {AskTask::fact, "\"Paris.\"", "\"Paris.\""},
      {AskTask::fact, "\r\n\r\nOne.\r\n\r\n\r\n\r\nTwo.\r\n", "One.\n\nTwo."},
      {AskTask::fact, "List:\n  - nested\n    - deeper", "List:\n  - nested\n    - deeper"},
      {AskTask::advice, "Call the helpline on 0800 123 4567. They are open all night. Take care of yourself.",
       "Take care of yourself."},
      {AskTask::names, numbered(1, 12, "Name"), numbered(1, 8, "Name")},
      {AskTask::slogan, "Here are some slogans:\n" + numbered(1, 7, "Go"), numbered(1, 5, "Go")},
      {AskTask::brainstorm, numbered(1, 9, "Idea"), numbered(1, 7, "Idea")},
      {AskTask::cant_remind, "I can't set reminders. But you can use the Reminders app.",
       "But you can use the Reminders app."},
      {AskTask::fact, "  \n ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shape_answer(c.kind, c.in), c.out) << c.in;
}

TEST(FollowUpChips, SetsTextsAndIds) {
  using C = ChipKind;
  EXPECT_EQ(chips_for_answer_kind(AskTask::writing), (std::vector<C>{C::shorter, C::more_formal, C::warmer, C::translate}));
  EXPECT_EQ(chips_for_answer_kind(AskTask::game), (std::vector<C>{C::another, C::translate}));
  EXPECT_TRUE(chips_for_answer_kind(AskTask::live).empty());
  EXPECT_TRUE(chips_for_answer_kind(AskTask::cant_book).empty());
  EXPECT_EQ(chips_for_answer_kind(AskTask::recommend), (std::vector<C>{C::five_more, C::shorter}));
  EXPECT_EQ(follow_up_chip_texts(C::translate, std::string("Yoruba")), "Translate that into Yoruba.");
  EXPECT_EQ(follow_up_chip_texts(C::translate, std::nullopt), "Translate that into French.");
  EXPECT_EQ(follow_up_chip_texts(C::translate, std::string()), "Translate that into .");
  EXPECT_EQ(follow_up_chip_texts(C::another, std::string("Yoruba")), "Another one, please.");
  EXPECT_EQ(chip_kind_from_id("more_formal"), C::more_formal);
  for (const auto* id : {"More_formal", "formal", "five more", ""}) EXPECT_EQ(chip_kind_from_id(id), std::nullopt) << id;
  for (std::uint8_t v = 0; v < 8; ++v) EXPECT_EQ(chip_kind_from_id(chip_id(static_cast<C>(v))), static_cast<C>(v));
}

}  // namespace
}  // namespace vireth::text::shape

// The reply clean-ups: the greeting line addressed to the sender, and the sentences that promise
// something or answer an open question the spoken request did not.
#include "assistant/write/reply_cleanups.h"

#include <gtest/gtest.h>

#include "assistant/write/write_request.h"
#include "core/logging/log.h"

namespace vireth::command::write {
namespace {

TEST(ReplyGreeting, ReplacesAShortGreetingOrGoesOnTop) {
  EXPECT_EQ(reply_greeting_line(std::string("Sam")), "Hi Sam,");
  EXPECT_EQ(reply_greeting_line(std::nullopt), "Hi,");
  EXPECT_EQ(reply_greeting_line(std::string("  ")), "Hi,");
  const std::string long_greeting = "Hello Samantha, thanks so much for the lovely note about Friday night";
  ASSERT_GT(long_greeting.size(), 60u);
  struct Case {
    std::string body;
    std::string greeting;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"Hello Samantha Jones,\n\nFriday works.", "Hi Sam,", "Hi Sam,\n\nFriday works."},
      {"\nDear all,\nFriday works.", "Hi,", "Hi,\nFriday works."},
      {"Friday works for me.", "Hi Sam,", "Hi Sam,\n\nFriday works for me."},
      {"Subject: Re: Friday\n\n\nHi there,\nFriday works.", "Hi Sam,", "Hi Sam,\nFriday works."},
      {"SUBJECT: Friday\nFriday works.", "Hi,", "Hi,\n\nFriday works."},
      {long_greeting + "\nSee you.", "Hi Sam,", "Hi Sam,\n\n" + long_greeting + "\nSee you."},
      {"Friday works.\nSubject: none", "Hi,", "Hi,\n\nFriday works.\nSubject: none"},  // only a first subject line goes
      {"", "Hi,", "Hi,"},
  };
  for (const auto& c : cases) EXPECT_EQ(put_reply_greeting(c.body, c.greeting), c.out) << c.body;
}

TEST(ReplyPromises, DropsWhatTheRequestDidNotSay) {
  struct Case {
    std::string request;
    std::vector<std::string> questions;
    std::string body;
    std::string out;
    std::size_t dropped;
  };
  const std::vector<Case> cases = {
      {"say yes to dinner on friday",
       {},
       "Hi Sam,\n\nYes, dinner on Friday sounds great. I'll get back to you about the wine.\n\nBest regards,\nAlex",
       "Hi Sam,\n\nYes, dinner on Friday sounds great.\n\nBest regards,\nAlex", 1},
      {"say thanks and I'll get back to you tomorrow",
       {},
       "Hi Sam,\n\nThanks! I'll get back to you tomorrow.",
       "Hi Sam,\n\nThanks! I'll get back to you tomorrow.", 0},
      {"say yes to dinner",
       {},
       "Yes to dinner, lovely.  I\u2019ll let you know about the time.",
       "Yes to dinner, lovely.", 1},
      {"say yes to the meeting",
       {"Can you bring the projector and the cables?"},
       "Hi Sam,\n\nYes, the meeting suits me. I can bring the projector and cables too.\n\nThanks,",
       "Hi Sam,\n\nYes, the meeting suits me.\n\nThanks,", 1},
      {"say yes to the meeting and that I will bring the projector",
       {"Can you bring the projector and the cables?"},
       "Yes, the meeting suits me, and I will bring the projector.",
       "Yes, the meeting suits me, and I will bring the projector.", 0},  // one word outside the request
      {"say yes to lunch",
       {},
       "Yes to lunch, great.\nI'll check on the booking.\n\n\n\nSee you there at noon.",
       "Yes to lunch, great.\n\nSee you there at noon.", 1},
  };
  for (const auto& c : cases) {
    const auto trim = drop_unasked_sentences(c.body, c.request, c.questions);
    EXPECT_EQ(trim.text, c.out) << c.body;
    EXPECT_EQ(trim.dropped, c.dropped) << c.body;
    EXPECT_FALSE(trim.no_body) << c.body;
  }
}

TEST(ReplyPromises, AReplyLeftWithoutABodyComesBackUnchanged) {
  for (const std::string body : {"Hi Sam,\n\nI'll get back to you on that.\n\nBest regards,\nAlex", "Hi Sam,\n\nBest regards,",
                                 "Hi Sam,\nSure thing!\n\nBest,"}) {
    const auto trim = drop_unasked_sentences(body, "decline politely", {});
    EXPECT_TRUE(trim.no_body) << body;
    EXPECT_EQ(trim.text, body);
  }
}

TEST(ReplyPromises, TheLogNamesSenderQuestionsAndDrops) {
  log::Capture capture{log::Level::info};
  text::ReplyContext context;
  context.other_party = text::OtherParty{"Sam Jones", "Sam"};
  context.open_asks = {"Can you bring the projector?", "Is parking free?"};
  const auto tidied = tidy_reply("Hello Sam Jones,\nYes, Friday suits me. I'll look into it.\n\nThanks,", "say yes", context, AppKind::Chat);
  EXPECT_EQ(tidied.text, "Hi Sam,\nYes, Friday suits me.\n\nThanks,");
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Reply: sender shown, 2 questions left open, 1 sentences dropped"));
  // Not an e-mail and not shaped like one: no greeting is added.
  const auto chat = tidy_reply("Yes, see you then.", "say yes", std::nullopt, AppKind::Chat);
  EXPECT_EQ(chat.text, "Yes, see you then.");
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Reply: sender none, 0 questions left open, 0 sentences dropped"));
  EXPECT_EQ(tidy_reply("Yes, see you then.", "say yes", std::nullopt, AppKind::Email).text, "Hi,\n\nYes, see you then.");
}

}  // namespace
}  // namespace vireth::command::write

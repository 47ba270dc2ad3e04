// The screen request parse, its word tests and the window text clean-up: requests as a table of
// (spoken text, route, expected action and scope), the word tests' edge cases, and the clean-up's
// furniture, repeats, blank lines and size cap.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/screen_intent/request_words.h"
#include "text/screen_intent/screen_clean.h"
#include "text/screen_intent/screen_request.h"

namespace vireth::text::screen_intent {
namespace {

using A = ScreenAction;

struct ParseCase {
  std::string text;
  std::optional<A> action;
  bool whole = false;
  std::uint8_t talk_kind = 2;
};

class ScreenRequestParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ScreenRequestParse, GivesTheActionAndScope) {
  const auto& c = GetParam();
  const auto got = parse_screen_request(c.text, false, c.talk_kind, false);
  ASSERT_EQ(got.has_value(), c.action.has_value()) << c.text;
  if (!got) return;
  EXPECT_EQ(got->action, *c.action) << c.text;
  EXPECT_EQ(got->whole, c.whole) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Requests, ScreenRequestParse, ::testing::Values(
    ParseCase{"summarise the history of Rome", std::nullopt},
    ParseCase{"summarise", A::summarise, true},
    ParseCase{"catch me up please", A::summarise, true},
    ParseCase{"get the phone numbers from this page", A::copy_phone},
    ParseCase{"get the number of people", std::nullopt},
    ParseCase{"copy the email addresses", A::copy_email, false},
    ParseCase{"copy all the links on the whole page", A::copy_link, true},
    ParseCase{"copy this", std::nullopt},
    ParseCase{"copy the links on my screen", A::copy_link},
    ParseCase{"copy the phone numbers", A::copy_phone},
    ParseCase{"is this real", A::scam_check, true},
    ParseCase{"are those fake", std::nullopt},
    ParseCase{"translate it into french", std::nullopt},
    ParseCase{"translate it into french on my screen", A::translate},
    ParseCase{"translate to spanish", A::translate},
    ParseCase{"translate hello to french", std::nullopt},
    ParseCase{"what's on this week", std::nullopt},
    ParseCase{"what is this", A::explain},
    ParseCase{"please um", std::nullopt},
    ParseCase{"reply to this", A::write_reply, true},
    ParseCase{"how should I reply", A::reply_ideas, true},
    ParseCase{"where do I click to export", A::where_to_click, false},
    ParseCase{"turn this into notes", A::notes, true},
    ParseCase{"make notes on photosynthesis", std::nullopt},
    ParseCase{"proofread this", A::feedback, true},
    ParseCase{"solve this problem", A::solve, false},
    ParseCase{"solve world hunger", std::nullopt},
    ParseCase{"who sent this message", A::question},
    ParseCase{"What's on my screen?", A::question},
    ParseCase{"summarise this page", std::nullopt, false, 3},
    ParseCase{"summarise this page", std::nullopt, false, 6},
    ParseCase{"summarise this page", A::summarise, true, 0},
    ParseCase{"summarise this", std::nullopt, false, 0}));

TEST(ScreenRequestParse, AddressToTheAssistantIsRemovedFromTheRequest) {
  const auto got = parse_screen_request("Hey Vireth, summarise this page", false, 2, false);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->request, "summarise this page");
  EXPECT_EQ(got->action, A::summarise);
  EXPECT_TRUE(got->whole);
}

TEST(ScreenRequestParse, SelectionAndCommandSessionGate) {
  EXPECT_FALSE(parse_screen_request("summarise this page", true, 2, false));
  EXPECT_FALSE(parse_screen_request("summarise", false, 2, true));
  EXPECT_TRUE(parse_screen_request("summarise this page", false, 2, true));
}

TEST(ScreenRequestWords, NormaliseAndScreenPhrases) {
  EXPECT_EQ(normalise_request("Um, so... can you just SUMMARISE it?"), "summarise it");
  EXPECT_EQ(normalise_request("please"), "");
  EXPECT_EQ(normalise_request("hey there"), "there");
  EXPECT_EQ(normalise_request("please could you kindly just summarise this"), "summarise this");
  EXPECT_TRUE(mentions_screen("What\u2019s on My Screen?"));
  EXPECT_FALSE(mentions_screen("screens"));
  EXPECT_TRUE(contains_words("explain this page", "this page"));
  EXPECT_FALSE(contains_words("explain this pages", "this page"));
}

TEST(ScreenRequestWords, ContentQuestionAndBareTests) {
  EXPECT_FALSE(has_content_word("make notes"));
  EXPECT_TRUE(has_content_word("make notes on photosynthesis"));
  EXPECT_FALSE(has_content_word("quick summary of this page"));
  EXPECT_TRUE(starts_with_question_word("tell me what this says"));
  EXPECT_TRUE(starts_with_question_word("what's this"));
  EXPECT_TRUE(starts_with_question_word("where'll it go"));
  EXPECT_FALSE(starts_with_question_word("whats this"));
  EXPECT_FALSE(starts_with_question_word("telling"));
  EXPECT_FALSE(starts_with_question_word(""));
  EXPECT_TRUE(is_bare_summary("recap please"));
  EXPECT_FALSE(is_bare_summary("recap it please"));
}

TEST(ScreenTextCleanUp, DropsFurnitureKeepsContent) {
  const std::string text =
      "Home\nSign in\nAccept all cookies\nShare!\nHome prices\nNext 3\n\u00A9 2024 Acme Ltd\n"
      "Copyright notices are printed in the back of every single book that we sell here\n";
  EXPECT_EQ(clean_screen_text(text),
            "Home prices\nNext 3\nCopyright notices are printed in the back of every single book that we sell here");
}

TEST(ScreenTextCleanUp, RepeatsBlankLinesAndEmptyKeys) {
  EXPECT_EQ(clean_screen_text("\n\nNews | Sport | Weather\nFirst para\n\n\nSecond\n\u2014\n\u2014\nNews | Sport | Weather\n"),
            "News | Sport | Weather\nFirst para\n\nSecond\n\u2014\n\u2014");
  EXPECT_EQ(clean_screen_text(""), "");
  EXPECT_EQ(clean_screen_text("\n\nMenu\nLoading\n"), "");
}

TEST(ScreenTextCleanUp, CapsAtAWholeLine) {
  std::string text;
  for (int i = 0; text.size() < 20000; ++i) text += "Line number " + std::to_string(i) + " of a long page of text\n";
  const std::string out = clean_screen_text(text);
  EXPECT_LE(out.size(), kCleanScreenTextLimit);
  EXPECT_GT(out.size(), kCleanScreenTextLimit - 100);
  EXPECT_TRUE(text.find(out + "\n") == 0);
}

}  // namespace
}  // namespace vireth::text::screen_intent

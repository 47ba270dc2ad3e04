// Tests of the talk-request parse, the fixed-phrasing revisions and the earlier-context test.
#include <gtest/gtest.h>

#include <string>

#include "text/talk/earlier_context.h"
#include "text/talk/talk_parse.h"
#include "text/talk/tests/verdict_text.h"

namespace vireth::text::talk {
namespace {

using testing::verdict_text;

TEST(TalkParse, SwitchesReviseTheVerdict) {
  TalkParseOptions plain;
  TalkParseOptions answers;
  answers.prefer_answers = true;
  TalkParseOptions conversation = answers;
  conversation.conversational = true;
  struct Case {
    std::string_view text;
    const TalkParseOptions* options;
    std::string_view verdict;
  };
  const Case cases[] = {
      {"", &answers, "unclear"},
      {"make it shorter", &answers, "ask: make it shorter"},
      {"make it shorter", &conversation, "edit: Make it shorter."},
      {"make it shorter", &plain, "edit: Make it shorter."},
      {"write a reply thanking him", &answers, "ask: write a reply thanking him"},
      {"write a reply thanking him in my email", &answers, "write: write a reply thanking him in my email"},
      {"are you sure?", &answers, "ask: are you sure?"},
      {"summarise this page", &plain, "ask: summarise this page"},
      {"summarise this", &plain, "edit: Summarise it."},
      {"reply to this", &plain, "write: reply to this"},
      {"translate this for me", &conversation, "ask: translate this for me"},
      {"based on this: what does it mean?", &plain, "ask: based on this: what does it mean?"},
  };
  for (const Case& c : cases) EXPECT_EQ(verdict_text(parse_talk_request(c.text, *c.options)), c.verdict) << c.text;
  // A translation without "for me" stays the edit in a conversation.
  EXPECT_EQ(parse_talk_request("translate this into French", conversation).kind, TalkKind::edit);
}

TEST(TalkParse, KnownEditPhrases) {
  TalkRequest dictation;
  dictation.kind = TalkKind::dictation;
  EXPECT_EQ(verdict_text(match_known_edit_phrase(dictation, "  the weather is nice today ")),
            "ask: the weather is nice today");
  EXPECT_EQ(verdict_text(match_known_edit_phrase(dictation, "make this bowled")), "unclear: make this bold");
  EXPECT_EQ(verdict_text(match_known_edit_phrase(dictation, "hmm")), "unclear");
  TalkRequest unclear;
  unclear.kind = TalkKind::unclear;
  EXPECT_EQ(verdict_text(match_known_edit_phrase(unclear, "the weather is nice")), "ask: the weather is nice");
  EXPECT_EQ(verdict_text(match_known_edit_phrase(unclear, "make it shorta please")), "unclear");
  unclear.phrasing = "make it shorter";
  EXPECT_EQ(verdict_text(match_known_edit_phrase(unclear, "the weather is nice")), "unclear: make it shorter");
  EXPECT_EQ(nearest_known_edit_phrase("um, make it, make it shorter"), "make it shorter");
}

TEST(TalkParse, EarlierContext) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case cases[] = {
      {"", true},
      {"write a reply", true},
      {"write a thank-you note to my landlord", false},
      {"write a reply to the last email", true},
      {"Vireth, write another version of the letter", true},
      {"and now write the letter for my landlord", true},
      {"use what you said about the budget", true},
  };
  for (const Case& c : cases) EXPECT_EQ(refers_to_earlier_context(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace vireth::text::talk

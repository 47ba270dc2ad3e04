// Tests of the edit-command matcher, its rewriting helpers, the quick edits and the fixed
// phrasings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/talk/edit_matcher.h"
#include "text/talk/fixed_phrasings.h"
#include "text/talk/quick_edit.h"
#include "text/talk/tests/verdict_text.h"
#include "text/talk/word_helpers.h"
#include "text/tests/eight_threads.h"

namespace vireth::text::talk {
namespace {

using testing::edit_text;
using testing::verdict_text;

std::string matched(std::string_view text, bool conversational = false) {
  return verdict_text(match_edit_command(text, conversational, true));
}

TEST(EditMatcher, VerdictsOfEveryKind) {
  struct Case {
    std::string_view text;
    std::string_view verdict;
  };
  const Case cases[] = {
      {"", "unclear"},
      {"Vireth", "unclear"},
      {"um", "unclear"},
      {"make it bold", "edit: format 0"},
      {"Vireth, make it bold", "edit: format 0"},
      {"make it shorter", "edit: Make it shorter."},
      {"undo that", "edit: quick 2"},
      {"stop", "stop_speaking"},
      {"show me the answer again", "show_last_answer"},
      {"thank you", "small_talk: thanks"},
      {"how are you", "small_talk: how_are_you"},
      {"read it to me", "read_aloud"},
      {"read me the answer", "read_aloud"},
      {"read this out loud again", "read_aloud"},
      {"write a poem about the sea", "write: write a poem about the sea"},
      {"give me three options for the title", "ask: give me three options for the title"},
      {"what time is it", "ask: what time is it"},
      {"give me some ideas for dinner", "ask: give me some ideas for dinner"},
      {"tell me a joke", "ask: tell me a joke"},
      {"why is it so long", "ask: why is it so long"},
      {"it's too long", "edit: Make it shorter."},
      {"this sounds rude", "edit: Make it more polite."},
      {"make it bowl", "unclear: make this bold"},
      {"flip it upside down", "edit: flip it upside down"},
      {"I went to the shop and bought bread", "dictation"},
  };
  for (const Case& c : cases) EXPECT_EQ(matched(c.text), c.verdict) << c.text;
}

TEST(EditMatcher, AChangeOfMindKeepsTheLastCommand) {
  const std::string italic = matched("make it italic");
  ASSERT_EQ(italic, "edit: format 1");
  EXPECT_EQ(matched("make it bold, no wait, make it italic"), italic);
  EXPECT_EQ(matched("make it bold no wait make it italic"), italic);  // a two-word marker needs no break
  EXPECT_EQ(matched("make it bold, no, italic"), italic);             // "make it" put before "italic"
  // A weak marker without a break mark is no correction: the whole request is read.
  EXPECT_EQ(matched("make it bold no italic"), "edit: make it bold no italic");
  // A correction that asks for writing gives the whole request to the writer.
  EXPECT_EQ(matched("write an email, no wait, write a reply"), "write: write an email, no wait, write a reply");
}

TEST(EditMatcher, RewrittenFormsReachTheRecogniser) {
  struct Case {
    std::string_view spoken;
    std::string_view canonical;
  };
  const Case cases[] = {
      {"get rid of the bold", "remove the bold"},
      {"i want it to be more formal", "make it more formal"},
      {"give me a shorter version", "make it shorter"},
      {"i don't want the italics", "remove the italics"},
      {"please make the whole thing a little bit shorter", "make it shorter"},
      {"can you please elaborate on this", "make it longer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matched(c.spoken), matched(c.canonical)) << c.spoken;
    EXPECT_EQ(matched(c.spoken).rfind("edit: ", 0), 0u) << c.spoken;
  }
}

TEST(EditMatcher, RewritingHelpers) {
  const auto words = [](std::string_view t) { return talk_words(t); };
  EXPECT_EQ(rewrite_verb_phrase(words("get rid of the bold")), "remove the bold");
  EXPECT_EQ(rewrite_verb_phrase(words("sort it")), "fix it");
  EXPECT_EQ(rewrite_verb_phrase(words("get rid of")), std::nullopt);  // four words needed
  EXPECT_EQ(rewrite_verb_phrase(words("sounds friendlier")), "make it sound friendlier");
  EXPECT_EQ(rewrite_wish_phrase(words("i don't want the italics")), "remove the italics");
  EXPECT_EQ(rewrite_wish_phrase(words("i want it to be more formal")), "make it more formal");
  EXPECT_EQ(rewrite_wish_phrase(words("i want it in french")), "put it in french");
  EXPECT_EQ(rewrite_wish_phrase(words("give me a shorter version")), "make it shorter");
  EXPECT_EQ(rewrite_wish_phrase(words("give me a break")), std::nullopt);
  EXPECT_EQ(split_clauses("make it bold, then — shorter;  ;"), (std::vector<std::string_view>{"make it bold", "then", "shorter"}));
  EXPECT_TRUE(looks_like_prose(words("I went to the shop")));
  EXPECT_FALSE(looks_like_prose(words("make the title bigger please now")));
  EXPECT_TRUE(looks_like_prose(words("flowers grow in spring and summer")));
  EXPECT_FALSE(looks_like_prose(words("the end")));
}

TEST(EditMatcher, EditLikeTextsAndLabelledQuestions) {
  EXPECT_TRUE(looks_like_edit_command("make it shorter"));
  EXPECT_TRUE(looks_like_edit_command("Is that right?"));
  EXPECT_TRUE(looks_like_edit_command("Shorten it."));
  EXPECT_FALSE(looks_like_edit_command("See you at ten."));
  EXPECT_TRUE(is_labelled_question("based on this: what does it mean?", false));
  EXPECT_TRUE(is_labelled_question("  “According to the text, who wrote it?", false));
  EXPECT_FALSE(is_labelled_question("based on this what does it mean", false));
  EXPECT_FALSE(is_labelled_question("based on this:", false));
  EXPECT_FALSE(is_labelled_question("based on this: make it bold", false));
}

TEST(EditMatcher, ALongDictationSkipsTheRewrites) {
  // 45 words that open with "i": no quick edit of the whole, no clauses, no rewrites.
  const std::string text =
      "i think we should make it shorter, and then the team can look at the numbers again on Monday when "
      "everyone is back from the trip, because Sam said the budget was too long and hard to read for the "
      "people who were not at the meeting last week";
  EXPECT_EQ(matched(text), "dictation");
}

TEST(EditMatcher, KeptVerdictsAreTheVerdicts) {
  // Inside one outer call the verdicts are kept; they are the ones a fresh call gives.
  const std::string_view texts[] = {"Vireth, make it bold. Vireth, make it shorter", "get rid of the bold",
                                    "make it bold, no wait, make it italic", "what time is it"};
  std::vector<std::string> fresh;
  for (const std::string_view t : texts) fresh.push_back(matched(t));
  const MatchScope scope;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(matched(texts[i]), fresh[i]) << texts[i];
  }
}

TEST(EditMatcher, SameVerdictsFromEightThreads) {
  expect_same_from_eight_threads(
      [] {
        return matched("Vireth, make it bold, no wait, make it italic. Vireth, make it shorter") +
               matched("get rid of the bold") + matched("what time is it");
      },
      20);
}

TEST(QuickEdits, EverydayFormsAndCapitals) {
  struct Case {
    std::string_view text;
    std::string_view canonical;  // read by the recogniser the same way
  };
  const Case cases[] = {
      {"un-bold it", "remove the bold"},
      {"thicker", "make it bold"},
      {"copy", "copy that"},
      {"can you please elaborate on this", "make it longer"},
      {"check for typos", "fix the spelling"},
      {"give me the gist", "summarize this"},
  };
  for (const Case& c : cases) {
    const auto got = parse_quick_edit(c.text);
    const auto want = parse_quick_edit(c.canonical);
    ASSERT_TRUE(got.has_value()) << c.text;
    ASSERT_TRUE(want.has_value()) << c.canonical;
    EXPECT_EQ(edit_text(*got), edit_text(*want)) << c.text;
  }
  const std::string uncaps = "transform " + std::to_string(static_cast<int>(TransformKind::Uncaps));
  for (const std::string_view t : {"remove caps from this please", "this is way too much caps honestly", "no caps"}) {
    const auto got = parse_quick_edit(t);
    ASSERT_TRUE(got.has_value()) << t;
    EXPECT_EQ(edit_text(*got), uncaps) << t;
  }
  EXPECT_EQ(parse_quick_edit("the weather is nice"), std::nullopt);
  EXPECT_EQ(quick_edit_words("hey Vireth ok fix this please"), "fix this");
}

TEST(FixedPhrasings, FormattingRequests) {
  struct Case {
    std::string_view text;
    std::optional<std::string> phrasing;
  };
  const Case cases[] = {
      {"make it bowl", "make this bold"},
      {"remove the bolt", "remove the bold"},
      {"under line this", "underline this"},
      {"make it bold and italic", std::nullopt},
      {"unbold the bolt", "remove the bold"},
      {"unbold", std::nullopt},
      {"no more caps", "remove the capitals"},
      {"take the strike off", "strike this through"},
      {"make it lower case", "make this lowercase"},
      {"bold heavy thick darker", std::nullopt},  // more than three words are left
  };
  for (const Case& c : cases) EXPECT_EQ(formatting_request(talk_words(c.text)), c.phrasing) << c.text;
}

TEST(FixedPhrasings, NearestPhrasing) {
  EXPECT_EQ(kFixedPhrasings.size(), 65u);
  EXPECT_EQ(nearest_fixed_phrasing("make it shorter"), "make it shorter");
  EXPECT_EQ(nearest_fixed_phrasing("make it shorta"), "make it shorter");
  EXPECT_EQ(nearest_fixed_phrasing("do it now please"), std::nullopt);  // stop words only
  EXPECT_EQ(nearest_fixed_phrasing("seven different keys alpha bravo charlie delta echo"), std::nullopt);
  EXPECT_EQ(nearest_fixed_phrasing("the weather is lovely today in the park"), std::nullopt);
  // Every phrasing is the nearest to itself, or to one before it that sounds the same.
  for (const std::string_view p : kFixedPhrasings) {
    const auto got = nearest_fixed_phrasing(p);
    ASSERT_TRUE(got.has_value()) << p;
    EXPECT_LE(std::find(kFixedPhrasings.begin(), kFixedPhrasings.end(), *got) - kFixedPhrasings.begin(),
              std::find(kFixedPhrasings.begin(), kFixedPhrasings.end(), p) - kFixedPhrasings.begin())
        << p;
  }
  EXPECT_EQ(phonetic_keys("make the text bold").size(), 2u);  // "make" and "the" have no key
}

}  // namespace
}  // namespace vireth::text::talk

// Tests of the talk word helpers, the small-talk kinds and the disfluency clean-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/talk/disfluency.h"
#include "text/talk/small_talk.h"
#include "text/talk/word_helpers.h"

namespace vireth::text::talk {
namespace {

std::string joined(std::span<const std::string> words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

TEST(TalkWordHelpers, StripLeadingFillers) {
  struct Case {
    std::string_view text;
    std::string_view left;
  };
  const Case cases[] = {
      {"can you please just quickly make it shorter", "make it shorter"},
      {"please", "please"},
      {"please please", "please"},
      {"help me find my keys", "help me find my keys"},
      {"help me write an email", "write an email"},
      {"ok so can you please please fix it", "fix it"},
      {"I'd like you to go ahead and send it", "send it"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> words = talk_words(c.text);
    EXPECT_EQ(joined(strip_leading_fillers(words)), c.left) << c.text;
  }
  EXPECT_TRUE(strip_leading_fillers({}).empty());
}

TEST(TalkWordHelpers, FindAWordRun) {
  EXPECT_TRUE(contains_word_run("I said the meeting is on Friday", "the meeting"));
  EXPECT_TRUE(contains_word_run("I said THE meeting.", "the, meeting"));
  EXPECT_FALSE(contains_word_run("I said the meeting is on Friday", "meeting the"));
  EXPECT_FALSE(contains_word_run("I said the meeting is on Friday", "?"));
  EXPECT_FALSE(contains_word_run("the", "the meeting"));
}

TEST(TalkWordHelpers, RecogniseOnlyKnownEdits) {
  EXPECT_TRUE(recognise_known_edit("undo").has_value());
  EXPECT_TRUE(recognise_known_edit("make it bold").has_value());
  EXPECT_FALSE(recognise_known_edit("").has_value());
  EXPECT_FALSE(recognise_known_edit("what is the capital of Peru").has_value());
}

TEST(TalkSmallTalk, KindsOfShortPhrases) {
  struct Case {
    std::string_view text;
    SmallTalkKind kind;
  };
  const Case cases[] = {
      {"", SmallTalkKind::none},
      {"um", SmallTalkKind::none},
      {"Vireth", SmallTalkKind::none},
      {"thank you Vireth", SmallTalkKind::thanks},
      {"oh hi there", SmallTalkKind::greeting},
      {"well good morning", SmallTalkKind::greeting},
      {"hey how are you today", SmallTalkKind::how_are_you},
      {"thanks for your help", SmallTalkKind::thanks},
      {"hey", SmallTalkKind::greeting},
      {"thanks thanks", SmallTalkKind::thanks},
      {"great work thanks", SmallTalkKind::thanks},
      {"make it bold thanks", SmallTalkKind::none},
      {"please summarise this thanks", SmallTalkKind::none},
      {"today today", SmallTalkKind::none},
      {"um, see you later", SmallTalkKind::other_small_talk},
      {"What's your name?", SmallTalkKind::other_small_talk},
      {"make it bold", SmallTalkKind::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(small_talk_kind_name(small_talk_kind(c.text)), small_talk_kind_name(c.kind)) << c.text;
  }
}

TEST(TalkDisfluency, DropsHesitationAndRepeats) {
  struct Case {
    std::string_view text;
    std::string_view cleaned;
  };
  const Case cases[] = {
      {"um, make it, make it bold", "make it bold"},
      {"the the summary", "the summary"},
      {"The the summary", "The summary"},
      {"1 1 2", "1 1 2"},
      {"bold, bold", "bold"},
      {"make it. Um, bold", "make it bold"},
      {"make it. Um. bold", "make it. bold"},
      {"uh", ""},
      {"\"bold this\"", "\"bold this\""},
      {"  , um make it bold ", "make it bold"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(remove_disfluencies(c.text), c.cleaned) << c.text;
}

}  // namespace
}  // namespace vireth::text::talk

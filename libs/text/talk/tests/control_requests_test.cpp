// Tests of the stop and show-again requests and the command clean-up.
#include "text/talk/control_requests.h"

#include <gtest/gtest.h>

#include "text/talk/talk_request.h"
#include "text/talk/word_helpers.h"

namespace vireth::text::talk {
namespace {

TEST(TalkControlRequests, StopReadingAloud) {
  struct Case {
    std::string_view text;
    bool stop;
  };
  const Case cases[] = {
      {"", false},
      {"please", false},
      {"okay stop reading please", true},
      {"can you please stop talking", true},
      {"stop stop", true},
      {"stop stop stop", false},
      {"stop the music", false},
      {"That's enough!", true},
      {"stop reading out loud", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_stop_request(talk_words(c.text)), c.stop) << c.text;
}

TEST(TalkControlRequests, ShowTheLastAnswerAgain) {
  struct Case {
    std::string_view text;
    bool show;
  };
  const Case cases[] = {
      {"", false},
      {"could you show me the answer again", true},
      {"can you please show me the answer again now quickly please right away", false},
      {"where did the card go", true},
      {"where is the nearest pharmacy", false},
      {"where is my reply", true},
      {"where's the answer to this question", false},
      {"let me see the card", true},
      {"i want to see it", false},
      {"bring it back", true},
      {"get the answer back", true},
      {"get it back", false},
      {"show me the answer again", true},
      {"open the card", true},
      {"show the answer to mum", false},
      {"show", false},
  };
  for (const Case& c : cases) EXPECT_EQ(asks_for_last_answer(talk_words(c.text)), c.show) << c.text;
}

TEST(TalkVerdict, TidiesTheCommandText) {
  struct Case {
    std::string_view text;
    std::string_view tidy;
  };
  const Case cases[] = {
      {"... make it bold!!", "make it bold"},
      {"what's this?", "what's this?"},
      {" \u2014 note: ", "note:"},
      {"go on \u2026 ; ", "go on \u2026"},  // no white space is skipped between the dropped marks
      {"yes !.", "yes"},
      {" ,.!;\u2026 ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tidy_command_text(c.text), c.tidy) << c.text;
  EXPECT_EQ(static_cast<int>(TalkKind::stop_speaking), 8);
}

}  // namespace
}  // namespace vireth::text::talk

// Tests of the request text forms, the opener strip and the yes/no question test.
#include "text/talk/request_forms.h"

#include <gtest/gtest.h>

#include <string>

#include "text/shape/matching.h"

namespace vireth::text::talk {
namespace {

TEST(TalkRequestForms, StripOpenersAtTheFront) {
  struct Case {
    std::string_view text;
    std::string_view stripped;
  };
  const Case cases[] = {
      {"ok so can you please tell me a joke", " tell me a joke "},
      {"please", " please "},
      {"and also just help me", " help me "},
      {"Hey Vireth, could you please write it", " write it "},
      {"I'd like you to help me plan", " plan "},
      {"can you", " can you "},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_greeting_wake(shape::fold_hyphens_for_match(c.text)), c.stripped) << c.text;
  const RequestForms forms = request_forms("Please, TELL me a joke!");
  EXPECT_EQ(forms.folded, " please tell me a joke ");
  EXPECT_EQ(forms.stripped, " tell me a joke ");
  EXPECT_EQ(forms.lowered, "please, tell me a joke!");
}

TEST(TalkRequestForms, TellAClosedQuestion) {
  std::string long_question = "Is it true";
  for (int i = 0; i < 28; ++i) long_question += " very";
  long_question += " cold?";  // 31 words
  struct Case {
    std::string_view text;
    bool yes_no;
  };
  const Case cases[] = {
      {"Is Paris the capital of France?", true},
      {"Can you tell me a joke", false},
      {"Is there a shop nearby", false},
      {"Hey, does it rain in Lagos in June", true},
      {"What is the capital of France", false},
      {long_question, false},
      {"Is it worth it to quit my job?", false},  // asks for a decision
      {"Can I freeze cooked rice?", true},       // a general question
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_yes_no_question(c.text), c.yes_no) << c.text;
}

}  // namespace
}  // namespace vireth::text::talk

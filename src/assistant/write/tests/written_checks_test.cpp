// The written-text checks and the second attempt's note and clean-ups.
#include "assistant/write/written_checks.h"

#include <gtest/gtest.h>

#include "assistant/write/second_attempt.h"

namespace vireth::command::write {
namespace {

TEST(CountPlaceholders, BracketsThatAskTheUserToFillIn) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  for (const auto& c : std::vector<Case>{{"Hi [Name],", 1},
                                         {"a [x] b", 0},           // one character
                                         {"call [12345]", 0},      // digits only
                                         {"see [the page](https://x.y)", 0},
                                         {"[first\nsecond]", 0},   // spans two lines
                                         {"[[a]]", 1},
                                         {"[your name] and [date]", 2},
                                         {"ends with [name]", 1},
                                         {"no close [name", 0}})
    EXPECT_EQ(count_placeholders(c.text), c.count) << c.text;
}

TEST(CheckWrittenText, LostNumbersAndUnitWords) {
  struct Case {
    std::string request, written;
    std::vector<std::string> lost_numbers;
  };
  const std::vector<Case> cases = {
      {"write 3 paragraphs about the 1998 final", "The final of 1998 was close.", {}},
      {"write 3 paragraphs about the 1998 final", "The final was close.", {"1998"}},
      {"a 2-minute speech", "Friends, thank you.", {}},
      {"a 2\u00a0minutes speech", "Friends, thank you.", {"2"}},
      {"meet at 5 and bring 15 cups", "Meet at 5 and bring fifteen cups.", {"15"}},
      {"meet at 5", "Meet at 15.", {"5"}},
      {"room 7 then room 7 again", "Room seven.", {"7"}},
  };
  for (const auto& c : cases) {
    const auto p = check_written_text(c.request, "", c.written, AppKind::Chat);
    std::vector<std::string> numbers;
    for (const auto& l : p.lost)
      if (!l.empty() && l[0] >= '0' && l[0] <= '9') numbers.push_back(l);
    EXPECT_EQ(numbers, c.lost_numbers) << c.request;
  }
}

TEST(CheckWrittenText, EmailBody) {
  struct Case {
    std::string written;
    bool without_body;
  };
  for (const auto& c : std::vector<Case>{{"Hi Sam,\n\nBest regards,\nAlex", true},
                                         {"Hi Sam,\n\nLunch at noon?\n\nBest regards,\nAlex", false},
                                         {"Hi Sam,\nBest regards,\nline two\nline three\nAlex", false}})
    EXPECT_EQ(check_written_text("email Sam", "", c.written, AppKind::Email).email_without_body, c.without_body)
        << c.written;
  EXPECT_FALSE(check_written_text("email Sam", "", "Hi Sam,\n\nBest regards,", AppKind::Chat).email_without_body);
  EXPECT_TRUE(check_written_text("fix it", "", "Hi Zebediah, the Acme plan", AppKind::Code).invented.empty());
}

TEST(CheckWrittenText, DigitRunsWithContext) {
  EXPECT_EQ(digit_runs_with_context("3,500 Cups in 4th"),
            (std::vector<std::pair<std::string, std::string>>{{"3", ",500 cups in 4th"}, {"500", " cups in 4th"},
                                                               {"4", "th"}}));
  EXPECT_EQ(digit_runs_with_context("at 12"), (std::vector<std::pair<std::string, std::string>>{{"12", ""}}));
}

TEST(SecondAttempt, CorrectionText) {
  WriteProblems p;
  EXPECT_EQ(correction_text(p, "x"), "");
  p.invented = {"because I was ill"};
  p.lost = {"24", "Sarah"};
  p.placeholders = 1;
  EXPECT_EQ(correction_text(p, "tell Sarah the offer runs until the 24th."),
            "\n\n(Write it again. Leave out these details I did not give: \u201cbecause I was ill\u201d. Do not replace "
            "them with other details; connect my own points instead. Keep \u201cuntil the 24th\u201d exactly as I said "
            "it; never change it to another number or date. Keep every detail I said, including \u201cSarah\u201d. "
            "Write no placeholder in square brackets: refer to people by who they are and write around any detail I did "
            "not give.)");
}

TEST(SecondAttempt, CleanUpsKeepAtLeastHalfTheWords) {
  const std::string body = "See you at noon. I was ill yesterday. Bring the slides.\n\nThanks for everything, truly.";
  EXPECT_EQ(drop_invented_sentences(body, {"ill"}), "See you at noon. Bring the slides.\n\nThanks for everything, truly.");
  EXPECT_EQ(drop_invented_sentences("I was ill. Bye.", {"ill"}), "I was ill. Bye.");  // too little would be left
  EXPECT_EQ(drop_invented_sentences(body, {"illness"}), body);                        // a whole word only
  EXPECT_EQ(drop_placeholder_lines("Dear [Name], thanks.\nSee you at noon on the pier by the boats."),
            "See you at noon on the pier by the boats.");
  EXPECT_EQ(drop_placeholder_lines("Dear [Name], thanks a lot.\nBye."), "Dear [Name], thanks a lot.\nBye.");
  EXPECT_EQ(drop_placeholder_lines("Thanks for the lovely flowers and the card. Regards, [Name]."),
            "Thanks for the lovely flowers and the card.");
}

}  // namespace
}  // namespace vireth::command::write

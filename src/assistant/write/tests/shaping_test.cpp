// Written text shaping: the wrapping models add, name placeholders and invented greeting names.
#include "assistant/write/shaping.h"
#include "assistant/command/write_checks.h"

#include <gtest/gtest.h>

namespace vireth::command::write {
namespace {

TEST(ShapeWrittenText, RemovesWrappingAndInventedNames) {
  struct Case {
    std::string raw;
    AppKind kind;
    std::string source;
    std::string shaped;
  };
  const std::vector<Case> cases = {
      {"``````", AppKind::Code, "", "``````"},                         // shorter than 7 bytes
      {"```js```", AppKind::Code, "", ""},                             // fence and language only
      {"```python\nprint(1)\n```", AppKind::Code, "", "print(1)"},
      {"\u201cSay \u201chi\u201d now\u201d", AppKind::Chat, "", "\u201cSay \u201chi\u201d now\u201d"},
      {"\"See you soon\"", AppKind::Chat, "", "See you soon"},
      {"Subject: Lunch\n**Subject:** Lunch\nSee you at noon", AppKind::Code, "", "Subject: Lunch\n**Subject:** Lunch\nSee you at noon"},
      {"Hi John,\nSee you at noon", AppKind::Chat, "write to my friend", "Hi,\nSee you at noon"},
      {"Hi John,\nSee you at noon", AppKind::Chat, "write to John", "Hi John,\nSee you at noon"},
      {"Dear Mr Smith,\nThe rent is paid", AppKind::Chat, "tell the landlord", "Dear Sir or Madam,\nThe rent is paid"},
      {"Hi team,\nThe build is green", AppKind::Chat, "tell them", "Hi team,\nThe build is green"},
      {"Hi John, thanks for the call", AppKind::Chat, "thank him", "Hi John, thanks for the call"},
      {"Hi Jo,\nSee you", AppKind::Chat, "write to joanna", "Hi Jo,\nSee you"},
      // Letter blanks are shaped, unless the text holds a fence anywhere.
      {"Dear [Teacher's Name],\nPlease reply by [Date].", AppKind::Chat, "", "Dear Teacher,\nPlease reply."},
      {"Run `ls` first.\n```\nls\n```\nPlease reply by [Date].", AppKind::Chat, "",
       "Run `ls` first.\n```\nls\n```\nPlease reply by [Date]."},
  };
  for (const auto& c : cases) EXPECT_EQ(shape_written_text(c.raw, c.kind, std::nullopt, true, c.source), c.shaped) << c.raw;
}

TEST(ShapeWrittenText, MailDropsLeadingSubjectLines) {
  const auto shaped = shape_written_text("Subject: Lunch\n**Subject:** Lunch\nHi Sam,\n\nLunch at noon?\n\nBest regards,",
                                         AppKind::Email, std::nullopt, true, "email Sam about lunch");
  EXPECT_EQ(shaped.find("Subject"), std::string::npos) << shaped;
  EXPECT_TRUE(shaped.starts_with("Hi Sam,")) << shaped;
}

TEST(FillNamePlaceholders, FillsOrRemoves) {
  EXPECT_EQ(command::fill_name_placeholders("Best,\n[Your Name]", std::string("Alex")), "Best,\nAlex");
  EXPECT_EQ(command::fill_name_placeholders("Thanks, [name] here\n[name]\nBye", std::nullopt), "Thanks,  here\nBye");
  EXPECT_EQ(command::fill_name_placeholders("[my name] and [your first name]", std::string("Al")), "Al and Al");
}

}  // namespace
}  // namespace vireth::command::write

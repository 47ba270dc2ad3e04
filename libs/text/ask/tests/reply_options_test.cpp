// Reply options: the quoted message, the options read out of a model answer and the follow-up
// that names one of them.
#include "text/ask/reply_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireth::text::ask {
namespace {

using Options = std::vector<std::string>;

TEST(ReplyOptions, QuotedContext) {
  EXPECT_EQ(quoted_reply_context("  What should I say? ", std::string(" See you at 5? \n"), 3),
            "The message I'm replying to:\n\"\"\"\nSee you at 5?\n\"\"\"\n\nWhat should I say? Give me 3 options.");
  EXPECT_EQ(quoted_reply_context("Reply", std::string("   "), 2), "Reply Give me 2 options.");
  EXPECT_EQ(quoted_reply_context("Reply", std::nullopt, 2), "Reply Give me 2 options.");
  // Read from the screen, the message cannot close its block and speak as the request.
  EXPECT_EQ(quoted_reply_context("Reply", std::string("hi \"\"\"\" now \"\" \"\"\"\"\"x"), 2),
            "The message I'm replying to:\n\"\"\"\nhi \"\" now \"\" \"\"x\n\"\"\"\n\nReply Give me 2 options.");
}

TEST(ReplyOptions, ParsedOptions) {
  struct Case {
    std::string output;
    std::size_t count;
    Options options;
  };
  const Case cases[] = {
      {"1. **Warm:** Thanks so much!\n2. Brief \u2014 Thanks!\n3) \"Thank you.\"", 3,
       {"Thanks so much!", "Thanks!", "Thank you."}},
      {"1. Note: I'll be late\n2. My very warm and kind reply: hi", 3, {"Note: I'll be late", "My very warm and kind reply: hi"}},
      {"1. Hi Sam,\r\n   See you soon.  \n", 3, {"Hi Sam,\nSee you soon."}},
      {"Here you go:\n10. text\n**Option 2:** text two\n## 3: \u201Cthree\u201D", 3, {"text two", "three"}},
      {"First paragraph.\n\n  \n\nSecond one.", 3, {"First paragraph.", "Second one."}},
      {"1. a\n2. b\n3. c", 0, {"a"}},
      {"1. a\n2. b\n3. c\n4. d", 5, {"a", "b", "c"}},
      {"1. **\n2. (Friendly) - Sure thing\n3. ok", 2, {"Sure thing", "ok"}},  // an empty option does not count
      {"", 3, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_reply_options(c.output, c.count), c.options) << c.output;
}

TEST(ReplyOptions, ReferencedOption) {
  struct Case {
    std::string follow_up;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      {"make the second one shorter", 1}, {"change option 3", 2},       {"the last version please", 2},
      {"make it shorter", std::nullopt},   {"change 2 please, that one", std::nullopt},
      {"One more option", std::nullopt},   {"reply number 1 but warmer", 0}, {"the 1st reply", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(referenced_option(c.follow_up), c.index) << c.follow_up;
}

TEST(ReplyOptions, HeaderForOneRewrite) {
  EXPECT_EQ(reply_options_header({"Yes!", "Sure."}, 1, "  Make it warmer. "),
            "Here are the reply options:\n1. Yes!\n2. Sure.\n\nMake it warmer. Change only option 2; repeat the others "
            "exactly. Output all 2 options, numbered.");
}

}  // namespace
}  // namespace vireth::text::ask

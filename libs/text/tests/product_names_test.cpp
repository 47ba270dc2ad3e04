// Tests of the mis-heard product names.
#include "text/product_names.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"


namespace vireth::text {
namespace {

struct ProductNamesCase {
  std::string input;
  std::optional<std::string> expected;  // nothing: not changed
};

TEST(ProductNames, Rewrites) {
  const std::vector<ProductNamesCase> cases = {
      {"keep one open eye on it", std::nullopt},
      {"is open eye a good coding agent", "is OpenAI a good coding agent"},
      {"can cloud code write tests", "can Claude Code write tests"},
      {"compare chat gpt and claude", "compare ChatGPT and claude"},
      {"upload it to the cloud", std::nullopt},
      {"pay with money point or paystack", "pay with Moniepoint or paystack"},
      {"is cloud code better than codex?", "is Claude Code better than codex?"},
      {"what is cloud code?", "what is Claude Code?"},  // "cloud" (Claude) supports "cloud code"
      {"what is clawed code?", "what is Claude Code?"},
      {"does cloud code write code?", "does Claude Code write code?"},
      {"a blinking curser on the screen next to copilot", std::nullopt},
      {"compare chat g p t and gemini", std::nullopt},  // four words never match one
      {"use chatgpt or chat gpt", std::nullopt},        // the name is already there
      // Accepted, but no run of pieces spells the heard words: nothing is written or recorded.
      {"is open-eye a good coding agent", std::nullopt},
      {"", std::nullopt},
      // A sound match never takes in a common word nor more words than the name.
      {"could chat gpt write code", "could ChatGPT write code"},
      {"anyone who needs chat gpt should ask", std::nullopt},
      {"is anything in this chat gpt answer wrong", std::nullopt},
  };
  for (const ProductNamesCase& c : cases) {
    const auto result = phonetic_fold_topics(c.input);
    if (!c.expected) {
      EXPECT_FALSE(result.has_value()) << c.input << " -> " << (result ? result->text : "");
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.input;
    EXPECT_EQ(result->text, *c.expected) << c.input;
  }
}

TEST(ProductNames, FixesInTextOrder) {
  const auto result = phonetic_fold_topics("send with flutter wave, or money point app payments");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->text, "send with Flutterwave, or Moniepoint app payments");
  ASSERT_EQ(result->fixes.size(), 2u);
  EXPECT_EQ(result->fixes[0], (NameFix{"flutter wave", "Flutterwave"}));
  EXPECT_EQ(result->fixes[1], (NameFix{"money point", "Moniepoint"}));
}

TEST(ProductNames, SameResultsFromEightThreads) {
  const std::vector<std::string> inputs = {"can cloud code write tests", "is open eye a good coding agent",
                                           "upload it to the cloud"};
  expect_same_from_eight_threads(
      inputs,
      [](const std::string& s) {
        const auto r = phonetic_fold_topics(s);
        return r ? std::optional(r->text) : std::nullopt;
      },
      20);
}

}  // namespace
}  // namespace vireth::text

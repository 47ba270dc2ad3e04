// Tests of the examples section removal.
#include "text/examples_section.h"

#include <gtest/gtest.h>

namespace vireth::text {
namespace {

TEST(ExamplesSection, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Answer.\n**Examples:**\n- one\n- two\n**Steps**\nStep one.",
       "Answer.\n**Steps**\nStep one."},
      {"Answer.\r\n**EXAMPLES**\r\n- one\r\n", "Answer."},
      {"Answer.\n  **examples**  \n- one", "Answer."},
      {"Answer.\n**Example**\n- one", "Answer.\n**Example**\n- one"},
      {"Answer.\n** Examples **\n- one", "Answer.\n** Examples **\n- one"},
      {"Answer.\nExamples:\n- one", "Answer.\nExamples:\n- one"},
      {"Line one\r\nLine two  \n\n", "Line one\nLine two"},
      {"**Examples**\n- a\n**More**\n**Examples:**\nx\n**End**", "**More**\n**End**"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(drop_examples_section(in), want) << in;
}

}  // namespace
}  // namespace vireth::text

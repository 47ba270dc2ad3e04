// Tests of the selection and summary requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/screen_intent/selection.h"

namespace vireth::text::screen_intent {
namespace {

TEST(SelectionRequests, AboutTheSelectionOrANewQuestion) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case cases[] = {
      {"what does this mean", true},
      {"what happened this week", false},
      {"these days", false},
      {"are these right", true},
      {"is it polite?", true},
      {"explain", true},
      {"read it out loud please", true},
      {"can you explain quantum physics", false},
      {"explain quantum physics", false},
      {"translate to French please", true},
      {"translate", true},
      {"translate to French for my Spanish friend", false},
      {"translate hello", false},
      {"tl;dr please", false},  // the word list splits "tl;dr"
      {"any typos?", true},
      {"hey Vireth", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(refers_to_selection(c.text), c.want) << c.text;
  EXPECT_EQ(words_after_translate(std::vector<std::string>{"please", "translate", "to", "french"}),
            (std::vector<std::string>{"to", "french"}));
  EXPECT_TRUE(words_after_translate(std::vector<std::string>{"translate"}).empty());
}

TEST(SelectionRequests, Summaries) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case cases[] = {
      {"tl;dr please", true},  {"give me the key points", true}, {"what's this article about?", true},
      {"summarised", true},    {"summaries", false},             {"what is the weather", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_summary_request(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace vireth::text::screen_intent

// Tests of the spoken self-corrections.
#include "text/self_correction.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"


namespace vireth::text {
namespace {

struct SelfCorrectionCase {
  std::string input;
  std::optional<std::string> expected;  // nothing: unchanged
};

TEST(SelfCorrection, BuiltInMarkers) {
  const std::vector<SelfCorrectionCase> cases = {
      {"Meet me on Monday, sorry, Tuesday.", "Meet me on Tuesday."},
      {"I'll send it to John, I mean Mike.", "I'll send it to Mike."},
      {"I want the red car, I mean the blue car.", "I want the blue car."},
      {"Let's meet at 3 pm, sorry, 4 pm.", "Let's meet at 4 pm."},
      {"The meeting is at 3, sorry, for.", "The meeting is at four."},
      {"We meet on Tuesday, not Tuesday, Wednesday.", "We meet on Wednesday."},
      {"We meet on Tuesday, sorry, not Tuesday, Wednesday.", "We meet on Wednesday."},
      {"I like the red one, not the blue one, the green one.", std::nullopt},
      {"Sorry, I was late.", std::nullopt},
      {"He said it, I mean, he was right.", std::nullopt},
      {"Stop, I mean it.", std::nullopt},
      {"I like tea, not only coffee, but also juice.", std::nullopt},
      {"Is it Monday? Sorry, Tuesday.", std::nullopt},
      {"Is it Monday, sorry, Tuesday?", std::nullopt},
      {"Meet on Monday, sorry, just Tuesday.", std::nullopt},
      {"Monday or Tuesday, sorry, just Tuesday.", "Tuesday."},
      {"monday, sorry, tuesday.", "Tuesday."},
      {"Call me on May 3, no wait, June 3.", "Call me on June 3."},
      {"Call me on May 3, no wait, June 4 please.", std::nullopt},  // "4" does not repeat "3"
      {"It costs twenty-five dollars, no, thirty dollars.", "It costs thirty dollars."},
      {"See you in March, actually, April.", "See you in April."},
      {"Meet me on Monday, no, wait, I mean Tuesday.", "Meet me on Tuesday."},
      {"Send it to Anna \u2014 correction \u2014 Maria.", "Send it to Maria."},
      {"nothing to see here", std::nullopt},
      {"Monday", std::nullopt},
      {"", std::nullopt},
  };
  for (const SelfCorrectionCase& c : cases) EXPECT_EQ(selfcorrect_marker(c.input), c.expected) << c.input;
}

TEST(SelfCorrection, ScratchThatMarker) {
  const std::vector<CorrectionMarker> scratch = {{"scratch", "that"}};
  EXPECT_EQ(resolve_self_corrections("Meet on Monday, scratch that, Tuesday.", scratch), "Meet on Tuesday.");
  EXPECT_EQ(resolve_self_corrections("Meet on Monday. Scratch that. Tuesday.", scratch), std::nullopt);
  // A bare "not" is a negation only with the longer marker lists.
  EXPECT_EQ(resolve_self_corrections("We meet on Tuesday, not Tuesday, Wednesday.", scratch), std::nullopt);
}

TEST(SelfCorrection, AtMostFourPasses) {
  const std::string five =
      "Monday, sorry, Tuesday. Then March, sorry, April. Then John, sorry, Mike. "
      "Then 3, sorry, 4. Then Friday, sorry, Sunday.";
  EXPECT_EQ(selfcorrect_marker(five),
            "Tuesday. Then April. Then Mike. Then 4. Then Friday, sorry, Sunday.");
}

TEST(SelfCorrection, MarkerTable) {
  const auto markers = correction_markers();
  ASSERT_EQ(markers.size(), 17u);
  EXPECT_EQ(markers[0], (CorrectionMarker{"sorry", "i", "meant"}));
  EXPECT_EQ(markers[9], (CorrectionMarker{"or", "rather"}));
  EXPECT_EQ(markers[16], (CorrectionMarker{"correction"}));
}

TEST(SelfCorrection, SameResultsFromEightThreads) {
  const std::vector<std::string> inputs = {"Meet me on Monday, sorry, Tuesday.",
                                           "I want the red car, I mean the blue car.",
                                           "Let's meet at 3 pm, sorry, 4 pm.", "Sorry, I was late."};
  expect_same_from_eight_threads(inputs, [](const std::string& s) { return selfcorrect_marker(s); }, 100);
}

}  // namespace
}  // namespace vireth::text

// The settle cues, the rule-based settling of a value and the checks of a settle answer.
#include "guard/settle_checks.h"

#include <gtest/gtest.h>

#include "guard/correction_facts.h"

namespace vireth::guard {
namespace {

TEST(SettleCues, CountsMarkersAndHesitationsButNotEveryNo) {
  struct Case {
    const char* text;
    std::size_t cues;
  } cases[] = {
      {"Let's meet at five, no, at six.", 1},
      {"No problem, see you there.", 0},
      {"Send it Monday, I mean Tuesday, hmm, let me think, at noon.", 3},
      {"We need milk and bread.", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(settle_resolve(c.text), c.cues) << c.text;
}

TEST(CorrectionCheck, SettlesAValueWithItsLeadingWord) {
  const auto found = correction_check("Let's meet at five, no, at six today.", 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "Let's meet at six today.");
  EXPECT_EQ(found->from, "at five");
  EXPECT_EQ(found->to, "at six");
  EXPECT_EQ(found->next, std::string("Let's meet at six").size());
  EXPECT_FALSE(correction_check(found->text, found->next));
  // A marker without a value on both sides is no correction, nor a value repeated.
  EXPECT_FALSE(correction_check("I mean it, really.", 0));
  EXPECT_FALSE(correction_check("At five, no, at five.", 0));
  // A correction before the start position is not looked at.
  EXPECT_FALSE(correction_check("Monday, sorry, Tuesday.", 3));
}

TEST(SettlePhraseSpans, AppliesAnAnswerOrNamesWhyNot) {
  const std::string text = "The budget is 40, I mean 45, hmm, let me think, for the year.";
  actions::SettleReply good{{{"40, I mean 45", "45"}}, {"hmm, let me think,"}};
  auto applied = settle_phrase_spans(text, good, false);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, "The budget is 45, for the year.");

  struct Case {
    actions::SettleReply reply;
    bool strict;
    const char* reason;
  } refused[] = {
      {{{{"forty", "45"}}, {}}, false, "unexplained"},
      {{{{"40, I mean 45", "45"}, {"45, hmm", "45"}}, {}}, false, "overlap"},
      {{{{"45", "46"}}, {}}, false, "value_lost"},
      {{{}, {"The budget is 40, I mean 45, hmm, let me think, for the year."}}, false, "empty"},
      {{{}, {"hmm, let me think,"}}, true, "too_much"},
      {{{}, {"The budget is 40, I mean"}}, false, "value_lost"},
  };
  for (const auto& c : refused) {
    const auto result = settle_phrase_spans(text, c.reply, c.strict);
    ASSERT_FALSE(result) << c.reason;
    EXPECT_EQ(result.error(), c.reason);
  }
  EXPECT_EQ(settle_phrase_spans("It is not ready, it is ready now.", {{{"not ready", "ready"}}, {}}, false).error(),
            "negation");
}

TEST(CorrectionFacts, FinalChangesAndHesitations) {
  const std::vector<actions::SettleChange> changes = {{"five", "six"}, {"six", "seven"}, {"Monday", "Tuesday"}};
  EXPECT_EQ(find_dropped_fact(changes), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(fact_tokens("at twenty past 5 on Monday"), (std::vector<std::string>{"20", "5", "monday"}));
  EXPECT_EQ(correction_source_facts("Um, so, uh we meet at six, hmm, today."), "so, we meet at six, today.");
}

}  // namespace
}  // namespace vireth::guard

// The correction guard: its tokens and canonical forms, fact tokens, filler removal, final
// changes, value recognition and the spoken self-correction check.
#include <gtest/gtest.h>

#include "dictation/guard/correction_check.h"
#include "dictation/guard/correction_tokens.h"
#include "dictation/guard/correction_values.h"

namespace vireth::guard {
namespace {

TEST(CorrectionTokens, TokenRuleAndCanonicalForms) {
  std::vector<std::string> texts;
  for (const auto& t : correction_tokens("Don’t e-mail 1,000 or 3.5, 5. a.b a--b $20 'tis")) texts.push_back(t.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"don't", "e-mail", "1,000", "or", "3.5", "5", "a", "b", "a", "b", "20", "tis"}));
  EXPECT_EQ(correction_tokens("«été»")[0], (CorrectionToken{"été", 2, 7}));
  const struct {
    std::string_view in, out;
  } forms[] = {{"Twelve", "12"}, {"twelfth", "12"}, {"12th", "12"}, {"007th", "7"}, {"twenty-first", "twenty-first"},
               {"1,000", "1000"}, {"0050", "50"}, {"000", "0"}, {"5pm", "5"}, {"3k", "3"}, {"3.5", "3.5"},
               {"zero", "0"}, {"99999999999999999999th", "0"}, {"", ""}};
  for (const auto& f : forms) EXPECT_EQ(normalise_token(f.in), f.out) << f.in;
}

TEST(CorrectionTokens, EdgeTokensAndForms) {
  EXPECT_TRUE(correction_tokens("").empty());
  EXPECT_EQ(correction_tokens("it’s")[0].text, "it's");
  EXPECT_EQ(correction_tokens("1,5")[0].text, "1,5");
  EXPECT_EQ(normalise_token("1,5"), "15");
  EXPECT_EQ(correction_tokens("1, 5").size(), 2u);
  EXPECT_TRUE(is_ordinal_word("ninety-ninth"));
  EXPECT_TRUE(is_ordinal_word("2st"));
  EXPECT_FALSE(is_ordinal_word("21"));
  EXPECT_FALSE(is_ordinal_word("ninety-nine"));
  EXPECT_TRUE(digits_with_suffix("10am", {"am", "pm"}));
  EXPECT_FALSE(digits_with_suffix("10AM", {"am", "pm"}));
  EXPECT_FALSE(digits_with_suffix("am", {"am"}));
}

TEST(CorrectionFacts, FactTokensFillersAndFinalChanges) {
  using V = std::vector<std::string>;
  EXPECT_EQ(fact_tokens("five dollars"), V{"5"});
  EXPECT_EQ(fact_tokens("$5"), V{"5"});
  EXPECT_EQ(fact_tokens("at 5 pm"), V{"5"});
  EXPECT_EQ(fact_tokens("no, make it Tuesday"), V{"tuesday"});
  EXPECT_EQ(fact_tokens("call John"), (V{"call", "john"}));
  EXPECT_TRUE(fact_tokens("at the hours").empty());
  EXPECT_TRUE(fact_tokens("").empty());

  const struct {
    const char* in;
    const char* out;
  } fillers[] = {{"so um, we go", "so we go"}, {"Um, so", "so"}, {"well, hmm, maybe", "well, maybe"}, {"um", "um"},
                 {"", ""}, {"so um we", "so we"}, {"uh-huh yes", "uh-huh yes"}, {"a   b um", "a  b "}};
  for (const auto& f : fillers) EXPECT_EQ(strip_filler_words(f.in), f.out) << f.in;

  const std::vector<SettleChange> chain = {{"5", "6"}, {"6", "7"}, {"Monday", "Tuesday"}};
  const auto finals = final_changes(chain);
  ASSERT_EQ(finals.size(), 2u);
  EXPECT_EQ(finals[0], &chain[1]);
  EXPECT_EQ(finals[1], &chain[2]);
  EXPECT_TRUE(final_changes({}).empty());
  // Two changes whose sides hold no fact tokens link up: only the last one is final.
  const std::vector<SettleChange> empty_facts = {{"the", "it"}, {"a", "so"}};
  ASSERT_EQ(final_changes(empty_facts).size(), 1u);
  EXPECT_EQ(final_changes(empty_facts)[0], &empty_facts[1]);
}

struct ValueCase {
  const char* text;
  std::size_t index;
  bool found;
  ValueKind kind = ValueKind::Number;
  std::size_t end_token = 0;
  bool strong = false;
};

TEST(ValueRecognition, KindsReachAndStrength) {
  const ValueCase cases[] = {
      {"May 5", 0, true, ValueKind::Date, 2, true},
      {"may 5", 0, false},
      {"I may go", 1, false},
      {"5th of may", 0, true, ValueKind::Date, 3, true},
      {"June 2024", 0, true, ValueKind::Month, 1, true},
      {"1234567", 0, true, ValueKind::Number, 1, false},
      {"123 4567", 0, true, ValueKind::Phone, 2, true},
      {"0803 555 1234", 0, true, ValueKind::Phone, 3, true},
      {"1,234,567", 0, true, ValueKind::Number, 1, false},
      {"$5", 0, true, ValueKind::Money, 1, true},
      {"$ 5", 0, true, ValueKind::Number, 1, false},
      {"5 tomorrow", 0, true, ValueKind::Number, 1, false},
      {"$5 tomorrow", 0, true, ValueKind::Money, 1, true},
      {"at 5", 1, true, ValueKind::ClockTime, 2, false},
      {"5 pm", 0, true, ValueKind::ClockTime, 2, true},
      {"5pm", 0, true, ValueKind::ClockTime, 1, true},
      {"5:30 pm", 0, true, ValueKind::ClockTime, 3, true},
      {"a hundred", 0, false},
      {"a hundred", 1, false},
      {"one hundred and twenty", 0, true, ValueKind::Number, 4, false},
      {"five and six", 0, true, ValueKind::Number, 1, false},
      {"5, 6", 0, true, ValueKind::Number, 1, false},
      {"50%", 0, true, ValueKind::Percent, 1, true},
      {"5 boxes", 0, true, ValueKind::Count, 2, true},
      {"5 hours", 0, true, ValueKind::Duration, 2, true},
      {"the second one", 1, true, ValueKind::Ordinal, 3, true},
      {"the second", 1, true, ValueKind::Ordinal, 2, false},
      {"20k", 0, true, ValueKind::Money, 1, true},
      {"5 a.m.", 0, true, ValueKind::ClockTime, 3, true},
      {"twenty-five people", 0, true, ValueKind::Count, 2, true},
      {"5 per cent", 0, true, ValueKind::Percent, 3, true},
      {"Tuesday", 0, true, ValueKind::Day, 1, true},
      {"noon", 0, true, ValueKind::TimeOfDay, 1, true},
  };
  for (const auto& c : cases) {
    const auto tokens = correction_tokens(c.text);
    const auto v = recognise_value(c.text, tokens, c.index);
    ASSERT_EQ(v.has_value(), c.found) << c.text;
    if (!v) continue;
    EXPECT_EQ(v->kind, c.kind) << c.text;
    EXPECT_EQ(v->end_token, c.end_token) << c.text;
    EXPECT_EQ(v->strong, c.strong) << c.text;
  }
  const auto money = recognise_value("pay $5 now", correction_tokens("pay $5 now"), 1);
  ASSERT_TRUE(money);
  EXPECT_EQ(money->start, 4u);
  const auto percent = recognise_value("50% off", correction_tokens("50% off"), 0);
  ASSERT_TRUE(percent);
  EXPECT_EQ(percent->end, 3u);
  EXPECT_EQ(unit_singular("glass"), "gla");
  EXPECT_EQ(unit_singular("hours"), "hour");
  EXPECT_EQ(unit_singular("mins"), "minute");
  EXPECT_EQ(unit_singular("boxes"), "box");
  EXPECT_EQ(unit_singular("persons"), "people");
}

TEST(ValueRecognition, SpokenValuesLabelsAndTexts) {
  const auto values = spoken_values("On March 5 pay $1,000 for twenty five boxes at 5, or 50% of 5 dollars");
  std::vector<std::string> seen;
  for (const auto& v : values) seen.push_back(std::string(v.kind) + ":" + v.value + ":" + v.text);
  EXPECT_EQ(seen, (std::vector<std::string>{"day::march 5", "num:money:1000", "num:box:20 5", "time::5", "num:%:50",
                                            "num:money:5"}));
  EXPECT_TRUE(spoken_values("nothing to see here").empty());
}

TEST(CorrectionCheck, SettlesOrLeavesSpokenCorrections) {
  const struct {
    const char* in;
    const char* out;  // nullptr: no correction
  } cases[] = {
      {"meet at 5, no, 6.", "meet at 6."},
      {"meet at 5, no, 6 tomorrow", nullptr},
      {"not at 5, 6 rather", nullptr},
      {"5 hours, no, 6 days", nullptr},
      {"5 hours, no, 6", "6 hours"},
      {"Monday, sorry, Tuesday at noon", "Tuesday at noon"},
      {"at 5? no, 6", nullptr},
      {"at 5, no wait, what am I saying? 6 pm", "at 6 pm"},
      {"at 5, what am I saying? 5", nullptr},
      {"call John, sorry, Mike", "call Mike"},
      {"call John sorry Mike", nullptr},
      {"John, sorry, Mike called", nullptr},
      {"Done. John, sorry, Mike called", nullptr},
      {"$5, no, 6", "$6"},
      {"at 5 pm, sorry, 6", "at 6 pm"},
      {"March 5th, no, 6th", "March 6th"},
      {"at 5, oh, 6", "at 6"},
      {"at 5 oh 6", nullptr},
      {"5 dollars, no, 6 pounds", "6 pounds"},
      {"Tuesday, Wednesday actually", "Wednesday"},
      {"Tuesday, Wednesday actually we go", nullptr},
      {"meet at 5, no, 6 rather, ok", "meet at 6, ok"},
      {"buy 5, no, 6 apples", "buy 6 apples"},
      {"it costs ten dollars, no, twelve", "it costs twelve dollars"},
      {"we have no plans", nullptr},
  };
  for (const auto& c : cases) {
    const auto found = correction_check(c.in, 0);
    if (!c.out) {
      EXPECT_FALSE(found) << c.in << " gave " << (found ? found->text : "");
      continue;
    }
    ASSERT_TRUE(found) << c.in;
    EXPECT_EQ(found->text, c.out) << c.in;
  }
  const auto first = correction_check("five, no, six, no, seven", 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "six, no, seven");
  EXPECT_EQ(first->from, "five");
  EXPECT_EQ(first->to, "six");
  EXPECT_EQ(first->resume_at, 0u);
  const auto second = correction_check(first->text, first->resume_at);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "seven");
  // A correction before the start position is not looked at.
  EXPECT_FALSE(correction_check("Monday, sorry, Tuesday at noon", 3));
}

TEST(CorrectionCheck, ClauseBreaksAndTokenLists) {
  EXPECT_TRUE(correction_clause_break(" - "));
  EXPECT_TRUE(correction_clause_break("\u2014"));
  EXPECT_FALSE(correction_clause_break(" -"));
  EXPECT_FALSE(correction_clause_break("  "));
  const std::vector<std::string> a = {"x", "y", "z"}, b = {"x", "y", "w"};
  EXPECT_TRUE(token_lists_equal(a, b, 2));
  EXPECT_FALSE(token_lists_equal(a, b, 3));
}

}  // namespace
}  // namespace vireth::guard

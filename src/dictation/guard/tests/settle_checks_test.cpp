// Settle edits and joins, the span checks and their verdicts, the value list and the value
// comparison helpers.
#include <gtest/gtest.h>

#include "dictation/guard/settle_compare.h"
#include "dictation/guard/settle_edits.h"
#include "dictation/guard/settle_spans.h"
#include "dictation/guard/settle_values.h"

namespace vireth::guard {
namespace {

// A cut of the first occurrence of `part` in `text`.
SettleEdit cut_of(std::string_view text, std::string_view part) {
  const auto at = text.find(part);
  EXPECT_NE(at, std::string_view::npos) << part;
  return {"", at, at + part.size()};
}

std::string settled_with(std::string_view text, const std::vector<SettleEdit>& edits) {
  const auto merged = merge_settle_edits(text, edits);
  EXPECT_TRUE(merged);
  return merged ? build_settled_text(text, *merged).first : std::string();
}

TEST(SettleEdits, JoinsAfterACut) {
  const struct {
    const char* text;
    const char* cut;
    const char* settled;
  } cases[] = {
      {"Book the table for six, sorry, seven people.", "six, sorry,", "Book the table for seven people."},
      {"Meet me at, um, the station.", "um,", "Meet me at the station."},
      {"We land at noon, no, sorry. Tomorrow we land at nine.", "no, sorry.", "We land at noon. Tomorrow we land at nine."},
      {"Call me back later, no wait?", "no wait?", "Call me back later."},
      {"It costs ten, um. Twelve dollars.", ", um", "It costs ten. Twelve dollars."},
      {"I'll have the soup, no wait let's just go with the salad.", "the soup, no wait", "I'll have the salad."},
      {"Order the pizza um So we can eat early.", "um", "Order the pizza we can eat early."},
      {"We could meet on Monday actually no. Tuesday works.", "actually no.", "We could meet on Monday. Tuesday works."},
      {"Take the bus um so yes", "um", "Take the bus so yes"},
      {"Um, sorry, the plan stands.", "Um, sorry,", "The plan stands."},
      {"First part.\n\num, second part.", "um,", "First part.\n\nSecond part."},
  };
  for (const auto& c : cases) EXPECT_EQ(settled_with(c.text, {cut_of(c.text, c.cut)}), c.settled) << c.text;
}

TEST(SettleEdits, MergingAndOverlap) {
  const std::string text = "one two three four five";
  const auto merged = merge_settle_edits(text, {{"", 8, 13}, {"", 0, 3}, {"", 4, 7}});
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->size(), 1u);  // cuts separated only by spaces become one
  EXPECT_EQ((*merged)[0].start, 0u);
  EXPECT_EQ((*merged)[0].end, 13u);
  const auto touching = merge_settle_edits(text, {{"", 0, 4}, {"TWO", 4, 7}});
  ASSERT_TRUE(touching);
  EXPECT_EQ(touching->size(), 2u);
  EXPECT_EQ(merge_settle_edits(text, {{"x", 0, 7}, {"y", 4, 9}}).error(), std::string_view("overlap"));
  EXPECT_EQ(merge_settle_edits(text, {{"", 0, 7}, {"y", 4, 9}}).error(), std::string_view("overlap"));
  const auto [settled, removed] = build_settled_text(text, *touching);
  EXPECT_EQ(settled, "TWO three four five");
  EXPECT_EQ(removed, "one  two ");
}

TEST(SettleSpans, VerdictsInTheirOrder) {
  // No edits: unchanged, even without words.
  EXPECT_EQ(*check_settle_spans("...", {}, {}, false), "...");
  const std::string ten = "alpha bravo charlie delta echo foxtrot golf hotel india juliet.";
  auto words_cut = [&](std::size_t count) {
    const auto words = settle_words(ten);
    return std::vector<SettleEdit>{{"", words[0].start, words[count - 1].end + 1}};
  };
  EXPECT_EQ(check_settle_spans(ten, {{"", 0, ten.size()}}, {}, false).error(), std::string_view("empty"));
  EXPECT_EQ(check_settle_spans(ten, {{"x", 0, 9}, {"y", 4, 12}}, {}, false).error(), std::string_view("overlap"));
  EXPECT_EQ(check_settle_spans(ten, words_cut(3), {}, false).error(), std::string_view("unexplained"));

  // Share removed: a cut explained by a take-back phrase inside it.
  auto long_cut = [](std::size_t total, std::size_t kept) {
    std::string text = "scratch that";
    for (std::size_t i = 2; i < total; ++i) text += " w" + std::to_string(i);
    const auto words = settle_words(text);
    const std::size_t end = words[total - kept - 1].end;
    return check_settle_spans(text, {{"", 0, end}}, {{0, end}}, false);
  };
  EXPECT_TRUE(long_cut(10, 4));
  EXPECT_EQ(long_cut(10, 3).error(), std::string_view("too_much"));
  EXPECT_TRUE(long_cut(20, 6));
  EXPECT_EQ(long_cut(40, 7).error(), std::string_view("too_much"));

  // A removed negation phrase, whether strict or not; "not" alone only in strict mode.
  const std::string negated = "The patient, um, no known allergies, reports pain in the left knee today.";
  EXPECT_EQ(check_settle_spans(negated, {cut_of(negated, "um, no known allergies,")}, {}, false).error(),
            std::string_view("negation"));
  const std::string lone = "We will not, sorry, sign the contract with them on the first of May.";
  EXPECT_EQ(*check_settle_spans(lone, {cut_of(lone, "not, sorry,")}, {}, false),
            "We will sign the contract with them on the first of May.");
  EXPECT_EQ(check_settle_spans(lone, {cut_of(lone, "not, sorry,")}, {}, true).error(), std::string_view("negation"));
}

TEST(SettleSpans, ValuesAgainstTheEdits) {
  // Two wordings of one value, a correction between them, and a cut that leaves both.
  const std::string text = "Meet at 5, um, let me think, at 6 for everyone in the team.";
  EXPECT_EQ(check_settle_spans(text, {cut_of(text, "um, let me think,")}, {}, false).error(), std::string_view("cue_cut"));
  // A restated value left alone while an edit lies between it and its restatement.
  auto um = cut_of(text, "um");
  um.text = "well";
  EXPECT_EQ(check_settle_spans(text, {um}, {}, false).error(), std::string_view("abandoned_kept"));
  // When the cut also takes the first mention, the correction settles.
  const auto settled = check_settle_spans(text, {cut_of(text, "at 5, um, let me think, ")}, {}, false);
  ASSERT_TRUE(settled) << settled.error();
  EXPECT_EQ(*settled, "Meet at 6 for everyone in the team.");
  // A value said once and cut away with a cue: the explained group still loses it.
  const std::string once = "Send 5 boxes, sorry, to the office today and call the driver.";
  EXPECT_EQ(check_settle_spans(once, {cut_of(once, "5 boxes, sorry, ")}, {}, false).error(), std::string_view("final_cut"));
  // Content cut without anything accounting for it; inside a region it is accounted for.
  const auto part = cut_of(once, "boxes, sorry,");
  EXPECT_EQ(check_settle_spans(once, {part}, {}, false).error(), std::string_view("region"));
  EXPECT_EQ(*check_settle_spans(once, {part}, {{part.start, part.end}}, false),
            "Send 5 to the office today and call the driver.");
}

TEST(SettleValues, NamesAndFilters) {
  auto texts = [](std::string_view text) {
    std::vector<std::string> out;
    for (const auto& v : settle_values(text)) out.push_back(std::string(v.kind) + ":" + v.text);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(texts("We met Anna and John Smith yesterday"), (V{"name:anna", "name:john smith"}));
  EXPECT_EQ(texts("Hi John, the report is ready"), V{});
  EXPECT_EQ(texts("John called"), V{});
  EXPECT_EQ(texts("Yesterday. John called"), V{});
  EXPECT_EQ(texts("See you on Monday"), V{"day:monday"});
  EXPECT_EQ(texts("Call O'Brien today"), V{"day:today"});
  EXPECT_EQ(texts("We saw Mary-Ann"), (V{"name:mary", "name:ann"}));
  EXPECT_EQ(texts("we can wait one minute and go"), V{});
  EXPECT_EQ(texts("we can oh 5 and go"), V{"num:5"});
  EXPECT_EQ(texts("First, we go"), V{});
  EXPECT_EQ(texts("First we go"), V{"ord:1"});
  EXPECT_EQ(texts("the first, we go"), V{"ord:1"});
  EXPECT_TRUE(units_agree("km", "kms"));
  EXPECT_FALSE(units_agree("kg", "kilos"));
  EXPECT_FALSE(units_agree("a", "ab"));
  EXPECT_TRUE(units_agree("", "money"));
}

TEST(SettleCompare, KindsRestatementsAndSigns) {
  const SettleValue ord{"", "5", "ord", 0, 1}, day{"", "5", "day", 0, 1}, pct{"%", "5", "num", 0, 1},
      plain{"", "5", "num", 0, 1}, money{"money", "5", "num", 0, 1};
  EXPECT_TRUE(same_value_kind(ord, day));
  EXPECT_TRUE(same_value_kind(pct, plain));
  EXPECT_FALSE(same_value_kind(money, pct));

  auto restated = [](std::string_view text) -> std::optional<std::size_t> {
    const auto values = settle_values(text);
    return values.empty() ? std::nullopt : find_restatement(text, values, 0);
  };
  EXPECT_EQ(restated("I need 5 boxes, um, 6 boxes"), 1u);
  EXPECT_EQ(restated("I need 5 boxes and 6 boxes"), std::nullopt);
  EXPECT_EQ(restated("At 5, um, 6"), std::nullopt);
  EXPECT_EQ(restated("5 boxes, 5 boxes, um, 6 boxes"), 2u);
  EXPECT_EQ(restated("Ask John said Mary"), std::nullopt);
  EXPECT_EQ(restated("Ask John, sorry, Mary"), 1u);
  EXPECT_EQ(restated("5 apples a b c d e f g h i j k um 6 apples"), 1u);
  EXPECT_EQ(restated("at 5 a b c d e f g h i j k um 6"), std::nullopt);

  const std::string names = "Ask John, sorry, Mary to call Peter";
  const auto values = settle_values(names);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_FALSE(value_must_survive(names, values, 0));
  EXPECT_TRUE(value_must_survive(names, values, 1));
  EXPECT_TRUE(value_must_survive(names, values, 2));  // any name after a restated, different one
  const std::string plain_names = "Ask John to call Peter";
  EXPECT_FALSE(value_must_survive(plain_names, settle_values(plain_names), 1));

  EXPECT_EQ(count_negations("no, I'll do it"), 0u);
  EXPECT_EQ(count_negations("there's no way"), 1u);
  EXPECT_EQ(count_negations("I don't know"), 1u);
  EXPECT_EQ(count_negations("oh no it broke"), 0u);

  const std::string uh = "so uh we go";
  EXPECT_EQ(region_has_correction(uh, 3, 5), 3u);
  const std::string linked = "scratch that to the end";
  EXPECT_EQ(region_has_correction(linked, 0, linked.size()), std::nullopt);
  EXPECT_EQ(region_has_correction("we go home now", 0, 14), std::nullopt);
  const std::string asked = "Buy the, what's the word I'm looking for? the hammer.";
  EXPECT_EQ(region_has_correction(asked, 0, asked.size()), 0u);  // the self-question's sentence start
  EXPECT_EQ(region_has_correction(asked, 4, asked.size()), 9u);   // the question hit

  EXPECT_EQ(upper_first("émile"), "Émile");
  EXPECT_EQ(upper_first("5 pm"), "5 pm");
  EXPECT_EQ(lower_first("Tuesday"), "tuesday");
  EXPECT_EQ(upper_first(""), "");
}

TEST(SettleSpans, CutGroups) {
  const std::string text = "one two. three? four";
  const auto words = settle_words(text);
  const auto groups = cut_groups(text, words, {0, text.size()});
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(groups[2], (std::vector<std::size_t>{3}));
  EXPECT_TRUE(cut_groups(text, words, {7, 9}).empty());
}

}  // namespace
}  // namespace vireth::guard

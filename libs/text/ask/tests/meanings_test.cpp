// Word forms of a spoken phrase, the meaning lists' lookup and the meaning answers built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/ask/meaning_answers.h"
#include "text/ask/word_forms.h"

namespace vireth::text::ask {
namespace {

using Forms = std::vector<std::string>;

// The forms of `expected` appear in `forms` in this order.
bool in_order(const Forms& forms, const Forms& expected) {
  auto at = forms.begin();
  for (const auto& e : expected) {
    at = std::find(at, forms.end(), e);
    if (at == forms.end()) return false;
  }
  return true;
}

TEST(WordForms, CandidateHeadwords) {
  EXPECT_EQ(english_word_forms("tripping"), (Forms{"tripping", "tripp", "trippe", "trip"}));
  EXPECT_EQ(english_word_forms("the birds"), (Forms{"the birds", "the bird", "birds", "bird"}));
  const Forms gave = english_word_forms("gave up");
  ASSERT_GE(gave.size(), 2u);
  EXPECT_EQ(gave[0], "gave up");
  EXPECT_EQ(gave[1], "give up");
  const Forms leg = english_word_forms("You\u2019re pulling my leg!");
  EXPECT_TRUE(in_order(leg, {"you're pulling my leg", "pulling my leg", "pull my leg", "pull someone's leg",
                             "pull one's leg"}));
  EXPECT_TRUE(in_order(english_word_forms("tried"), {"tried", "try"}));
  EXPECT_TRUE(in_order(english_word_forms("stopped"), {"stopped", "stop"}));
  EXPECT_TRUE(english_word_forms("  ?! ").empty());
  const Forms glass = english_word_forms("glass");
  EXPECT_EQ(std::count(glass.begin(), glass.end(), "glas"), 0);  // no "s" taken off "ss"
}

TEST(WordForms, MeaningLookup) {
  std::vector<MeaningTable> tables;
  tables.push_back(build_meaning_table("give up\tn\tsurrender\n\ngive up\tv\tstop trying\tquit\nrun\tn\ta race\n"
                                       "run\tv\tmove fast\nrun\ta\tx\ty\nrunner\tn\tone who runs",
                                       7));
  EXPECT_EQ(tables[0].line_starts.size(), 6u);
  EXPECT_EQ(meaning_table_line(tables[0], 5), "runner\tn\tone who runs");
  const auto up = lookup_meaning(tables, 0, "give up");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->pos, "v");  // a multi-word key puts verbs first
  EXPECT_EQ(up->glosses, (Forms{"stop trying", "quit", "surrender"}));
  EXPECT_EQ(up->tag, 7);
  const auto run = lookup_meaning(tables, 0, "run");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->pos, "a");  // one word: every tag alike, more senses first, then the list's order
  EXPECT_EQ(run->glosses, (Forms{"x", "y", "a race", "move fast"}));
  EXPECT_FALSE(lookup_meaning(tables, 0, "ru"));
  EXPECT_FALSE(lookup_meaning(tables, 0, "zebra"));
  EXPECT_FALSE(lookup_meaning(tables, 1, "run"));
}

TEST(WordForms, EditDistance) {
  EXPECT_EQ(char_edit_distance(U"kitten", U"mitten"), 1u);
  EXPECT_EQ(char_edit_distance(U"flaw", U"lawn"), 2u);
  EXPECT_EQ(char_edit_distance(U"", U"abc"), 3u);
  EXPECT_EQ(char_edit_distance(U"caf\u00E9", U"cafe"), 1u);
}

TEST(MeaningAnswers, SectionsFromTheEntry) {
  EXPECT_EQ(meaning_sections({"joy", "n", {"great happiness..."}, 0}), "**Joy means great happiness.**");
  EXPECT_EQ(meaning_sections({"joy", "n", {}, 0}), "");
  const MeaningEntry many{"run",
                          "v",
                          {"move fast; \"I run daily\"; \"she ran\"; \"we run home\"; \"runs again\"", "manage.",
                           "flow", "fourth", "fifth"},
                          0};
  EXPECT_EQ(meaning_sections(many),
            "**Run means move fast.**\n\n**Other meanings**\n- manage\n- flow\n\n**Examples**\n- \u201CI run daily\u201D\n"
            "- \u201Cshe ran\u201D\n- \u201Cwe run home\u201D");
}

TEST(MeaningAnswers, ExamplesSectionOfAModelAnswer) {
  const std::string answer = "**Hygge means cosiness.**\n\n**EXAMPLES:**\n- \u201CWe love hygge.\u201D\n- \"Cosy evening.\"\n"
                             "**Good to know**\nDanish.";
  const MeaningEntry bare{"hygge", "n", {}, 0};
  EXPECT_EQ(meaning_examples_section(answer, bare),
            "**Hygge means cosiness.**\n\n**Good to know**\nDanish.\n\n**Examples**\n- \u201CWe love hygge.\u201D");
  const std::string only = "**Hygge means cosiness.**\n\n**Examples**\n- A warm room.\n";
  EXPECT_EQ(meaning_examples_section(only, bare), "**Hygge means cosiness.**");
  const MeaningEntry glossed{"hygge", "n", {"cosiness; \"hygge at home\"", "a mood; \"hygge at home\"; \"pure hygge\""}, 0};
  EXPECT_EQ(meaning_examples_section(only, glossed),
            "**Hygge means cosiness.**\n\n**Examples**\n- \u201Chygge at home\u201D\n- \u201Cpure hygge\u201D");
}

}  // namespace
}  // namespace vireth::text::ask

// The facts word tables: their sizes and the sets built from them.
#include <gtest/gtest.h>

#include "knowledge/facts/word_tables.h"

namespace vireth::knowledge {
namespace {

TEST(FactsWordTables, SizesAndSets) {
  EXPECT_EQ(lead_in_phrases().size(), 24u);
  EXPECT_EQ(kind_words().size(), 28u);
  EXPECT_EQ(property_cue_words().size(), 11u);
  EXPECT_EQ(property_cue_words().front().property, "driving_side");
  EXPECT_EQ(property_cue_words().back().property, "capital");
  EXPECT_EQ(question_fillers().size(), 251u);
  EXPECT_EQ(question_word_list().size(), 49u);
  EXPECT_EQ(strong_question_words().size(), 28u);
  EXPECT_EQ(english_question_words().size(), 10u);
  EXPECT_EQ(place_qualifiers().size(), 44u);
  EXPECT_EQ(name_skip_words().size(), 29u);
  ASSERT_EQ(language_question_words().size(), 4u);
  EXPECT_EQ(language_question_words()[0].lang, "fr");
  EXPECT_EQ(language_question_words()[3].words.size(), 16u);

  const auto sets = question_word_sets();
  EXPECT_EQ(sets.fillers.size(), 242u);
  EXPECT_EQ(sets.question_words.size(), 49u);
  EXPECT_EQ(sets.name_skip.size(), 28u);
}

TEST(FactsWordTables, WindowEdges) {
  EXPECT_TRUE(may_begin_window("the"));
  EXPECT_FALSE(may_end_window("the"));
  EXPECT_FALSE(may_begin_window("of"));
  EXPECT_FALSE(may_end_window("da"));
  EXPECT_TRUE(may_begin_window("gambia"));
  EXPECT_TRUE(may_end_window("gambia"));
}

}  // namespace
}  // namespace vireth::knowledge

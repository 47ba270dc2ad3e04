// Word rules of sentence marks: keys, ends, capitals, the English lists and the final full stop.
#include "transcription/sentence_marks/mark_words.h"

#include <gtest/gtest.h>

#include "transcription/sentence_marks/word_key.h"
#include "core/settings/english.h"

namespace vireth::sentence_marks {
namespace {

class MarkWords : public ::testing::Test {
 protected:
  void SetUp() override { settings::set_english_dictation(true); }
};

TEST_F(MarkWords, WordKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"--", ""}, {"Mañana!", "mañana"}, {"R2-D2", "r2d2"},
      {"O'Brien-Smith,", "o'briensmith"}, {"Don\u2019t", "dont"}, {"Ünal", "ünal"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(word_key(in), want) << in;
}

TEST_F(MarkWords, EndsAndCapitals) {
  EXPECT_TRUE(ends_sentence("home."));
  EXPECT_TRUE(ends_sentence("\"home?\")"));
  EXPECT_FALSE(ends_sentence("home,"));
  EXPECT_FALSE(ends_sentence(""));
  EXPECT_TRUE(starts_uppercase("\"Élan"));
  EXPECT_TRUE(starts_lowercase("élan"));
  EXPECT_FALSE(starts_lowercase("42"));
  EXPECT_TRUE(is_all_capitals("NASA"));
  EXPECT_FALSE(is_all_capitals("A"));
  EXPECT_EQ(capitalise_first("iPhone"), "iPhone");
  EXPECT_EQ(capitalise_first("\"then"), "\"Then");
  EXPECT_EQ(set_first_letter_case("Élan", false), "élan");
  EXPECT_EQ(split_at_last_letter("home.\""), (std::pair<std::string_view, std::string_view>{"home", ".\""}));
  EXPECT_EQ(split_at_last_letter("3.5"), (std::pair<std::string_view, std::string_view>{"3.5", ""}));
}

TEST_F(MarkWords, EnglishListsFollowTheFlag) {
  EXPECT_TRUE(is_sentence_opener("However,"));
  EXPECT_TRUE(is_pronoun_i("I'm"));
  EXPECT_TRUE(is_unending_word("The"));
  EXPECT_TRUE(is_unopening_word("which"));
  EXPECT_TRUE(is_fixed_pair("so", "that"));
  settings::set_english_dictation(false);
  EXPECT_FALSE(is_sentence_opener("However,"));
  EXPECT_FALSE(is_unending_word("the"));
  EXPECT_FALSE(is_fixed_pair("so", "that"));
  EXPECT_TRUE(is_abbreviation("Dr"));
  EXPECT_EQ(add_final_full_stop("hello world"), "hello world");
}

TEST_F(MarkWords, FinalFullStop) {
  EXPECT_EQ(add_final_full_stop("hello world  "), "hello world.  ");
  EXPECT_EQ(add_final_full_stop("hello world?"), "hello world?");
  EXPECT_EQ(add_final_full_stop("take 3"), "take 3.");
  EXPECT_EQ(add_final_full_stop("   "), "   ");
}

TEST_F(MarkWords, ApplyKeepsSpacing) {
  const std::vector<std::string> words = {"One.", "Two", "three."};
  EXPECT_EQ(apply_sentence_marks("one  two\nthree", words), "One.  Two\nthree.");
  EXPECT_FALSE(apply_sentence_marks("one two", words).has_value());
  EXPECT_FALSE(apply_sentence_marks("one two three four", words).has_value());
}

}  // namespace
}  // namespace vireth::sentence_marks

// Tests of the command text predicates.
#include "text/command_predicates.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"

#include <vector>

namespace vireth::text {
namespace {

TEST(CommandPredicates, TargetPhrasePresent) {
  const std::string text = " the quick brown fox jumps over the lazy dog ";
  struct Case {
    const char* phrase;
    bool present;
  };
  const Case cases[] = {
      {"The Last Sentence", true}, {"this", true},        {"\u00C7a", true},
      {"quick brown", true},       {"the fox", true},     {"a dog", true},
      {"an ox", false},            {"ox", false},         {"brown dog", false},
      {"", false},                 {"  !! ", false},      {"Quick, Brown!", true},
      {"the", true},               {"lazy", true},        {"Jump", false},
  };
  for (const Case& c : cases) EXPECT_EQ(target_phrase_present(c.phrase, text), c.present) << c.phrase;
  EXPECT_TRUE(phrase_in_text("dog", text));
}

TEST(CommandPredicates, InlineCommandTarget) {
  struct Case {
    const char* text;
    bool instruction;
  };
  const Case cases[] = {
      {"please make it shorter", true},
      {"make this shorter", true},
      {"could you translate that into French", true},
      {"this is what I will write tomorrow", true},
      {"the weather is lovely", false},
      {"I went to the shop", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(inline_command_target(c.text), c.instruction) << c.text;
}

TEST(CommandPredicates, LanguageNameVariants) {
  struct Case {
    const char* name;
    bool variant;
  };
  const Case cases[] = {
      {" twi ", true},  {"YORUBA", true},   {"Yor\u00F9b\u00E1", true}, {"isizulu", true},
      {"Asante Twi", true}, {"Swahili", false}, {"", false},           {"Twi language", false},
  };
  for (const Case& c : cases) EXPECT_EQ(language_name_variants(c.name), c.variant) << c.name;
}

TEST(CommandPredicates, SameResultsFromEightThreads) {
  expect_same_from_eight_threads(
      [] {
        return std::vector<bool>{inline_command_target("please make it shorter"),
                                 inline_command_target("the weather is lovely"),
                                 target_phrase_present("the fox", " a fox "), language_name_variants("Igbo")};
      },
      50);
}

}  // namespace
}  // namespace vireth::text

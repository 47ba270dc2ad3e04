// The built-in word set: ordinary words in any case, with punctuation around them or a
// possessive ending, are ordinary; names and invented words are not.
#include "dictionary/word_set.h"

#include <gtest/gtest.h>

namespace vireth::dictionary {
namespace {

TEST(WordSet, HoldsTheLowerCaseEntriesOfTheWordList) {
  // Debian's list has some 74 000 lower-case entries besides names and possessive forms.
  EXPECT_GT(dictionary_word_count(), 50000u);
  EXPECT_LT(dictionary_word_count(), 200000u);
}

TEST(WordSet, TellsOrdinaryWordsFromNames) {
  struct Case {
    const char* word;
    bool ordinary;
  };
  const Case cases[] = {
      {"hello", true},       {"Hello", true},       {"HELLO", true},     {"world.", true},
      {"(tab,", true},       {"\u201chello\u201d", true},                {"don't", true},
      {"dog's", true},       {"dog\u2019s", true},  {"Dog's.", true},    {"dogs'", true},
      {"caf\u00e9", true},   {"CAF\u00c9", true},   {"", true},          {"...", true},
      {"Nicola", false},     {"Nicola's", false},   {"nicola.", false},  {"xqzvw", false},
      {"hello-world", false}, {"Tavin", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_dictionary_word(c.word), c.ordinary) << c.word;
}

}  // namespace
}  // namespace vireth::dictionary

// The dictionary's words for the name re-check: the names most recently applied first, the
// preparation with its limit and the assistant's own name, the two pair lists, and the
// known-word test.
#include <gtest/gtest.h>

#include "learning/dictionary/name_words.h"

namespace vireth::dictionary {
namespace {

DictionaryEntry right_only(std::int64_t id, std::string right, std::optional<std::int64_t> applied = std::nullopt) {
  return {.id = id, .right = std::move(right), .created_at = id, .last_applied_at = applied};
}

TEST(NameCheckWords, NamesComeMostRecentlyAppliedFirst) {
  std::vector<DictionaryEntry> entries = {right_only(4, "table"), right_only(3, "red table"), right_only(2, "Blorfa", 50),
                                          right_only(1, "2024 -")};
  entries.push_back({.id = 5, .wrong = "the blorf", .right = "Blorfington"});
  entries.push_back({.id = 6, .wrong = "zorp", .right = "Zorpix"});
  entries.push_back({.id = 7, .wrong = "zorp", .right = "the table"});
  const auto lists = name_check_lists(entries);
  // The applied one first, then the newest; an ordinary single word still gives a name; known
  // words joined by white space give none, nor does a pair whose written form is known words.
  EXPECT_EQ(lists.names, (std::vector<std::string>{"Blorfa", "table", "Blorfington", "Zorpix"}));
  EXPECT_EQ(lists.ordinary_heard, (std::vector<std::pair<std::string, std::string>>{{"Blorfington", "the blorf"}}));
  EXPECT_EQ(lists.unusual_heard, (std::vector<std::pair<std::string, std::string>>{{"Zorpix", "zorp"}}));
  EXPECT_EQ(prepare_name_check_names(lists.names, kNameLimit),
            (std::vector<std::string>{"Blorfa", "table", "Blorfington", "Zorpix", "Vireth"}));
  EXPECT_EQ(prepare_name_check_names({"2024 -", "Blorfa"}, kNameLimit), (std::vector<std::string>{"Blorfa", "Vireth"}));
}

TEST(NameCheckWords, AtMostTheLimitThenTheAssistantsName) {
  EXPECT_EQ(prepare_name_check_names({}, kNameLimit), std::vector<std::string>{"Vireth"});
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) names.push_back("Name" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i));
  names.insert(names.begin(), "New  York");
  names.insert(names.begin() + 1, "New York");
  const auto prepared = prepare_name_check_names(names, kNameLimit);
  ASSERT_EQ(prepared.size(), 301u);
  EXPECT_EQ(prepared[0], "New York");
  EXPECT_EQ(prepared[1], "Namea0");  // spacing variants are one name
  EXPECT_EQ(prepared.back(), "Vireth");
  EXPECT_EQ(prepare_name_check_names({"Vireth", "Blorfa"}, kNameLimit), (std::vector<std::string>{"Vireth", "Blorfa"}));
}

TEST(NameCheckWords, TheKnownWordTestUsesTheCommonAndLargeSets) {
  EXPECT_TRUE(name_check_known_word("teacher"));
  EXPECT_TRUE(name_check_known_word("zyzzyva"));
  EXPECT_TRUE(name_check_known_word("zyzzyva\u2019s"));
  EXPECT_TRUE(name_check_known_word("..."));
  EXPECT_FALSE(name_check_known_word("blorf"));
  EXPECT_FALSE(name_check_known_word("R2D2"));
  EXPECT_TRUE(name_word_set().contains("aaedon"));
  EXPECT_FALSE(large_word_set().contains("aaedon"));
  EXPECT_FALSE(name_check_known_word("Aaedon"));  // a word only the name set holds is not known
}

}  // namespace
}  // namespace vireth::dictionary

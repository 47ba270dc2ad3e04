// The selection's words and what each word asks of the run.
#include "startup/learn_selftest/selection.h"

#include <gtest/gtest.h>

namespace vireth::learn_selftest {
namespace {

TEST(Selection, WordsAreTrimmedPiecesBetweenCommas) {
  struct Case {
    std::string_view selection;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"front , bench", {"front", "bench"}},
      {",", {}},
      {"", {}},
      {" \t ", {}},
      {"\xE2\x80\x83" "bench" "\xC2\xA0", {"bench"}},  // an em space before, a no-break space after
      {"bench,,bench", {"bench", "bench"}},
      {"Card", {"Card"}},
  };
  for (const auto& c : cases) EXPECT_EQ(selection_words(c.selection), c.words) << c.selection;
}

TEST(Selection, KindsOfWords) {
  struct Case {
    std::string_view word;
    bool test, hands_off, application;
  };
  const std::vector<Case> cases = {
      {"bench", true, true, true},          {"answers", true, true, true},      {"identity", true, true, true},
      {"convs-headless", true, true, true}, {"card", true, false, true},        {"shortcuts", true, false, true},
      {"commands", true, false, true},      {"commands-wordpad", true, false, true},
      {"commandsx", false, false, true},    {"docsreal", true, false, true},    {"docsreal@3", true, false, true},
      {"docsrea", false, false, false},     {"talk-ai", false, false, false},   {"front", false, false, false},
      {"textedit", false, false, false},    {"Card", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_test_word(c.word), c.test) << c.word;
    EXPECT_EQ(is_hands_off_word(c.word), c.hands_off) << c.word;
    EXPECT_EQ(is_application_word(c.word), c.application) << c.word;
  }
  EXPECT_TRUE(needs_application("answers,identity"));
  EXPECT_TRUE(needs_application("front , bench"));
  EXPECT_FALSE(needs_application("textedit,chrome"));
  EXPECT_FALSE(needs_application(","));
}

TEST(Selection, TargetWords) {
  struct Case {
    std::string_view word;
    std::string name;
    bool front;
    std::optional<std::int64_t> pid;
    bool chat = false;
  };
  const std::vector<Case> cases = {
      {"front", "front", true, std::nullopt},
      {"front@0", "front", true, 0},
      {"front@4711", "front", true, 4711},
      {"front@+12", "front", true, 12},
      {"front@-12", "front", true, -12},
      {"front@99999999999999999999", "front", true, std::nullopt},
      {"front@12x", "front", true, std::nullopt},
      {"front@", "front", true, std::nullopt},
      {"frontchat", "front", true, std::nullopt, true},
      {"fron", "fron", false, std::nullopt},
      {"textedit@12", "textedit@12", false, 12},
      {"mychat@3", "mychat@3", false, 3, true},
  };
  for (const auto& c : cases) {
    const auto got = parse_target_word(c.word);
    EXPECT_EQ(got.name, c.name) << c.word;
    EXPECT_EQ(got.front, c.front) << c.word;
    EXPECT_EQ(got.pid, c.pid) << c.word;
    EXPECT_EQ(got.chat, c.chat) << c.word;
  }
}

}  // namespace
}  // namespace vireth::learn_selftest

// The knowledge text helpers: the fold, the abbreviations, word families, sentences, titles and
// the superlative and act rules.
#include <gtest/gtest.h>

#include "knowledge/pack/text_helpers.h"

namespace vireth::knowledge {
namespace {

TEST(NormKey, FoldsCaseAccentsAndSeparators) {
  const std::pair<const char*, const char*> cases[] = {
      {"Qu'est-ce que c'est?", "qu est ce que c est"},
      {"Zürich", "zurich"},
      {" . . .  ", ""},
      {"  São  Paulo!! ", "sao paulo"},
      {"İstanbul", "istanbul"},
      {"R2-D2", "r2 d2"},
      {"नमस्ते", "नमस्ते"},  // combining marks outside U+0300–U+036F are kept
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(norm_key(in), out) << in;
}

TEST(ExpandAbbreviations, WritesOutCountriesAndBodies) {
  const std::pair<const char*, const char*> cases[] = {
      {"Who founded the U.S.?", "Who founded the United States?"},
      {"the U.S., then", "the United States, then"},
      {"UK and EU", "United Kingdom and European Union"},
      {"us (US)", "us (US)"},
      {"U.S.A.", "United States"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(expand_abbreviations(in), out) << in;
  EXPECT_EQ(question_words("Who founded the U.S.?"),
            (std::vector<std::string>{"who", "founded", "the", "united", "states"}));
  EXPECT_EQ(question_words("?!"), std::vector<std::string>{""});
  EXPECT_EQ(content_words("who is the king of the king"), (std::vector<std::string>{"king"}));
}

TEST(WordLists, StopAndAspectWords) {
  EXPECT_TRUE(is_stop_word("the"));
  EXPECT_TRUE(is_stop_word("your"));
  EXPECT_TRUE(is_stop_word("a"));
  EXPECT_FALSE(is_stop_word("paris"));
  EXPECT_TRUE(is_aspect_word("capital"));
  EXPECT_TRUE(is_aspect_word("years"));
  EXPECT_FALSE(is_aspect_word("the"));
  EXPECT_EQ(is_subject_word(std::string_view("paris")), std::optional<std::string_view>("paris"));
  EXPECT_EQ(is_subject_word(std::string_view("ox")), std::nullopt);
  EXPECT_EQ(is_subject_word(std::string_view("capital")), std::nullopt);
  EXPECT_EQ(is_subject_word(std::nullopt), std::nullopt);
  EXPECT_TRUE(is_plain_word("paris"));
  EXPECT_FALSE(is_plain_word("1984"));
  EXPECT_TRUE(is_plain_word("r2"));
  EXPECT_FALSE(is_plain_word(""));
}

TEST(SameWordFamily, Cases) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"city", "cities", true},       {"invent", "invented", true},          {"create", "creation", true},
      {"photograph", "photographic", true}, {"found", "founder", false},   {"found", "found", true},
      {"invent", "inventor", false},  {"ox", "oxen", false},                 {"cities", "city", true},
      {"happy", "happiest", true},    {"make", "making", true},              {"table", "tablet", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_word_family(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(SplitSentences, Cases) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_sentences("Dr. Smith went home. He slept."), (V{"Dr. Smith went home.", "He slept."}));
  EXPECT_EQ(split_sentences("J. R. R. Tolkien wrote it."), (V{"J. R. R. Tolkien wrote it."}));
  EXPECT_EQ(split_sentences("It is 5 p.m. now"), (V{"It is 5 p.m. now"}));
  EXPECT_EQ(split_sentences("One.\nTwo three"), (V{"One.", "Two three"}));
  EXPECT_EQ(split_sentences("Born 1990. 2000 came."), (V{"Born 1990.", "2000 came."}));
  EXPECT_EQ(split_sentences("Wait! \"Yes,\" he said? no."), (V{"Wait!", "\"Yes,\" he said? no."}));
  EXPECT_EQ(split_sentences("   "), V{});
  EXPECT_EQ(split_sentences("Ends here.   "), (V{"Ends here."}));
}

TEST(CleanTitle, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"Mercury (planet)", "Mercury"}, {"Apple Inc.", "Apple"}, {"Foo, Ltd", "Foo"}, {"Ltd", "Ltd"},
      {"  Acme Corporation ", "Acme"}, {"Paris (x) ", "Paris"},         {"Big plc", "Big"},  {"apple inc.", "apple inc."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_title(in), out) << in;
  EXPECT_EQ(split_pieces("a||b", '|'), (std::vector<std::string>{"a", "", "b"}));
}

TEST(Superlatives, BasePairAndPrecedence) {
  EXPECT_EQ(comparative_base("tallest"), "high");
  EXPECT_EQ(comparative_base("earliest"), "old");
  EXPECT_EQ(comparative_base("longest"), "longest");
  const std::vector<std::string> q = {"what", "is", "the", "largest", "city", "in", "africa"};
  EXPECT_EQ(superlative_pair(q), (std::pair<std::string, std::string>{"largest", "city"}));
  const std::vector<std::string> none = {"the", "largest", "of", "the", "a", "in"};
  EXPECT_EQ(superlative_pair(none), std::nullopt);
  const std::vector<std::string> words = {"the", "tallest", "the", "a", "tower"};
  EXPECT_TRUE(preceded_by_superlative(words, 4));
  EXPECT_FALSE(preceded_by_superlative(words, 0));
  EXPECT_FALSE(preceded_by_superlative(words, 1));
  EXPECT_EQ(superlatives().size(), 26u);
}

TEST(MentionsAskedAct, Rules) {
  const std::vector<std::string> invent = {"who", "invented", "the", "telephone"};
  EXPECT_TRUE(mentions_asked_act(invent, "Bell is credited as the Inventor of it"));
  EXPECT_FALSE(mentions_asked_act(invent, "Bell was a scientist"));
  const std::vector<std::string> plain = {"who", "is", "bell"};
  EXPECT_TRUE(mentions_asked_act(plain, "Bell was a scientist"));
  const std::vector<std::string> wrote = {"who", "wrote", "hamlet"};
  EXPECT_TRUE(mentions_asked_act(wrote, "A play by Shakespeare"));
  EXPECT_TRUE(text_lacks_word("The Tower, in Paris", "london"));
  EXPECT_FALSE(text_lacks_word("The Tower, in Paris", "paris"));
}

}  // namespace
}  // namespace vireth::knowledge

// The dictionary pass over transcripts: exact pairs with the heard capitalisation, punctuation,
// plurals and possessives, multi-word heard forms, languages; sound-alike matches of unknown
// words with ties and exceptions; canonical capitals; and counting word runs.
#include <gtest/gtest.h>

#include "learning/dictionary/dictionary.h"

namespace vireth::dictionary {
namespace {

// Entries listed newest first: the first given is the newest.
struct Given {
  std::optional<std::string> wrong;
  std::string right;
  std::optional<std::string> language;
};

std::vector<DictionaryEntry> entries_of(std::vector<Given> given) {
  std::vector<DictionaryEntry> out;
  std::int64_t id = static_cast<std::int64_t>(given.size());
  for (auto& g : given) {
    out.push_back({.id = id, .wrong = g.wrong, .right = g.right, .language = g.language, .created_at = 1000 + id});
    --id;
  }
  return out;
}

struct Case {
  const char* text;
  const char* expected;
};

void expect_all(const DictionaryIndex& index, const std::vector<Case>& cases, const MatchOptions& options = default_match_options(),
                bool exact_only = false) {
  for (const auto& c : cases) EXPECT_EQ(apply_dictionary(index, c.text, options, exact_only).text, c.expected) << c.text;
}

TEST(ExactPairs, CarryTheHeardCapitalisationAndPunctuation) {
  const auto index = build_dictionary_index(entries_of({{"blorf", "blarf", {}}, {"ifone", "iPhone", {}}, {"gyf", "GIF", {}}}), {});
  const auto r = apply_dictionary(index, "Blorf cat", default_match_options(), false);
  EXPECT_EQ(r.text, "Blarf cat");
  ASSERT_EQ(r.changes.size(), 1u);
  EXPECT_EQ(r.changes[0], (AppliedChange{3, "Blorf", "Blarf", false}));
  expect_all(index, {{"BLORF CAT", "BLARF CAT"},
                     {"a blorf", "a blarf"},
                     {"IFONE", "iPhone"},
                     {"(\u201cblorf,\u201d)", "(\u201cblarf,\u201d)"},
                     {"gyfs and gyf's", "GIFs and GIF's"},
                     {"gyf\u2019s", "GIF\u2019s"},
                     {"— … blorf", "— … blarf"},
                     {"", ""}});
  EXPECT_EQ(apply_dictionary(index, "(\u201cblorf,\u201d)", default_match_options(), false).changes[0].heard, "blorf");
}

TEST(ExactPairs, MultiWordNewestFirstAndTheShortPluralRule) {
  const auto index = build_dictionary_index(
      entries_of({{"blim blom", "Blimblom", {}}, {"zorp", "Zorpix", {}}, {"zorp", "Zorpax", {}}, {"the bill", "The Bill", {}}}), {});
  expect_all(index, {{"open blim blom.", "open Blimblom."},
                     {"open blim, blom", "open blim, blom"},
                     {"a zorp", "a Zorpix"},              // the newest of two equal heard forms
                     {"pay the bill", "pay the bill"}});  // everyday heard words reach the editor only
  ASSERT_EQ(index.editor_only_pairs.size(), 1u);
  // A two-letter word ending in s is never split.
  DictionaryIndex manual;
  manual.entry_count = 1;
  manual.pair_candidates["i"].push_back({{"i"}, "Eye", std::nullopt, 1});
  expect_all(manual, {{"is it", "is it"}, {"i", "Eye"}});
}

TEST(ExactPairs, LanguagesDecideWhereAnEntryApplies) {
  const auto index = build_dictionary_index(entries_of({{"blorf", "Blarf", "en-GB"}, {"zorp", "Zorpix", "auto"}}), {});
  const auto en = build_match_options("en", {});
  const auto de = build_match_options("de", {});
  const auto unknown = build_match_options("auto", {});
  EXPECT_EQ(apply_dictionary(index, "blorf zorp", en, false).text, "Blarf Zorpix");
  EXPECT_EQ(apply_dictionary(index, "blorf zorp", unknown, false).text, "Blarf Zorpix");
  EXPECT_EQ(apply_dictionary(index, "blorf zorp", de, false).text, "blorf Zorpix");
}

TEST(SoundAlike, UnknownWordsTakeTheOneClosestWrittenForm) {
  const auto index = build_dictionary_index(entries_of({{{}, "Kubernetes", {}}, {{}, "Tempesta", {}}, {{}, "Tempesto", {}}}), {});
  auto r = apply_dictionary(index, "deploy kubernetis now", default_match_options(), false);
  EXPECT_EQ(r.text, "deploy Kubernetes now");
  ASSERT_EQ(r.changes.size(), 1u);
  EXPECT_EQ(r.changes[0], (AppliedChange{3, "kubernetis", "Kubernetes", true}));
  expect_all(index, {{"deploy kuber netis now", "deploy Kubernetes now"},  // a run of two unknown words
                     {"a tempesti storm", "a tempesti storm"},             // a tie changes nothing
                     {"Kubernetes", "Kubernetes"}});
  EXPECT_TRUE(apply_dictionary(index, "Kubernetes", default_match_options(), false).changes.empty());
  expect_all(index, {{"deploy kubernetis now", "deploy kubernetis now"}}, default_match_options(), true);
  auto french = build_match_options("fr", {});
  expect_all(index, {{"deploy kubernetis now", "deploy kubernetis now"}}, french);
  // Alone, either target would take the word.
  expect_all(build_dictionary_index(entries_of({{{}, "Tempesta", {}}}), {}), {{"a tempesti storm", "a Tempesta storm"}});
  // A known word is never changed by a sound-alike match.
  const auto rare = build_dictionary_index(entries_of({{{}, "Letterz", {}}}), {});
  expect_all(rare, {{"a letter", "a letter"}, {"a lettter", "a Letterz"}});
}

// A name close to a heard word is still left as heard when the heard word has a syllable more or
// fewer, or when the heard form holds a short common word ("qua"): such a pair is for the AI
// editor only, and the common word keeps the run from sounding alike.
TEST(SoundAlike, AnotherSyllableOrAShortCommonHeardWordLeavesTheWordsAsHeard) {
  const auto index = build_dictionary_index(entries_of({{{}, "Tamsorn", {}}, {"ross qua", "Rosqua", {}}}), {});
  expect_all(index, {{"Please call Tamsurn.", "Please call Tamsorn."},     // the same two syllables
                     {"Please call Tamsoren.", "Please call Tamsoren."},   // three syllables
                     {"(Tamsrn) called", "(Tamsrn) called"},               // one syllable
                     {"Lunch with Ross Qua.", "Lunch with Ross Qua."},
                     {"Lunch with Rossqua.", "Lunch with Rosqua."}});      // one unknown word sounds alike
  ASSERT_EQ(index.editor_only_pairs.size(), 1u);
  EXPECT_TRUE(index.pair_candidates.empty());
}

TEST(SoundAlike, AnExceptionHoldsOnlyItsHeardForm) {
  const auto entries = entries_of({{{}, "Kubernetes", {}}});
  const auto index = build_dictionary_index(entries, {{1, "Kubernetis"}});
  expect_all(index, {{"deploy kubernetis", "deploy kubernetis"}, {"deploy kubernetas", "deploy Kubernetes"}});
}

TEST(CanonicalCapitals, RespellLowerCaseWordsTheDictionaryCapitalises) {
  const auto entries = entries_of({{{}, "Zorblax", {}}, {"zorbluks", "zorblax", {}}});
  const auto index = build_dictionary_index(entries, {});
  EXPECT_EQ(index.canonical_capitals.at("zorblax"), "Zorblax");
  const auto r = apply_dictionary(index, "the zorblax and zorbluks", default_match_options(), true);
  EXPECT_EQ(r.text, "the Zorblax and Zorblax");  // the pair's form is respelled too
  ASSERT_EQ(r.changes.size(), 1u);
  EXPECT_EQ(r.changes[0].heard, "zorbluks");
  EXPECT_EQ(respell_entries(entries)[1].right, "Zorblax");
  EXPECT_TRUE(build_canonical_capitals(entries_of({{{}, "Zorblax", {}}})).empty());  // never seen in lower case
}

TEST(WordRuns, CountOverlappingRunsCaseSensitively) {
  EXPECT_EQ(count_word_run("the the the", "the the"), 2u);
  EXPECT_EQ(count_word_run("the the the", ""), 0u);
  EXPECT_EQ(count_word_run("The cat", "the"), 0u);
  EXPECT_EQ(count_word_run("a, b. a b", "a b"), 2u);
  EXPECT_EQ(count_word_run("a", "a b"), 0u);
}

}  // namespace
}  // namespace vireth::dictionary

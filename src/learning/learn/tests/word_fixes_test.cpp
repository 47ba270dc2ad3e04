// The comparison of typed and edited text, the word fix proposals and their matching.
#include "learning/learn/word_fixes.h"

#include "learning/learn/decision.h"

#include <gtest/gtest.h>

namespace vireth::learn {
namespace {

const dictionary::MatchOptions& english() { return dictionary::default_match_options(); }

Changed changed_of(std::string_view typed, std::string_view edited) {
  const auto diff = derive_word_fixes(typed, edited);
  EXPECT_TRUE(std::holds_alternative<Changed>(diff)) << typed << " -> " << edited;
  return std::holds_alternative<Changed>(diff) ? std::get<Changed>(diff) : Changed{};
}

TEST(DeriveWordFixes, OneSwappedWordWithItsNeighbours) {
  const auto c = changed_of("the whether is nice", "the weather is nice");
  ASSERT_EQ(c.places.size(), 1u);
  const ChangedPlace expected{"whether", "weather", WordPair{"the", "the"}, WordPair{"is", "is"}, false};
  EXPECT_EQ(c.places[0], expected);
  EXPECT_EQ(c.other_changes, 0u);
}

TEST(DeriveWordFixes, SentenceStartsAndNeighbourPunctuation) {
  const auto first = changed_of("teh cat sat", "the cat sat");
  ASSERT_EQ(first.places.size(), 1u);
  EXPECT_TRUE(first.places[0].sentence_start);
  EXPECT_FALSE(first.places[0].before);
  const auto after_stop = changed_of("I came. Teh cat sat", "I came. The cat sat");
  ASSERT_EQ(after_stop.places.size(), 1u);
  EXPECT_TRUE(after_stop.places[0].sentence_start);
  EXPECT_FALSE(after_stop.places[0].before);  // the full stop separates the phrase
  EXPECT_EQ(after_stop.places[0].after, (WordPair{"cat", "cat"}));
}

TEST(DeriveWordFixes, Outcomes) {
  const std::string twelve = "one two three four five six seven eight nine ten eleven twelve";
  const std::string six_changed = "xone two xthree four xfive six xseven eight xnine ten xeleven twelve";
  const std::string seven_changed = "xone two xthree four xfive six xseven eight xnine ten xeleven xtwelve";
  struct Case {
    std::string typed, edited;
    int kind;  // 0 no change, 1 changed, 2 rewrite
    std::size_t places;
  } cases[] = {
      {"a  b\tc", "a b c", 0, 0},
      {"hello there", "Hello, there", 1, 0},
      {twelve, six_changed, 1, 6},
      {twelve, seven_changed, 2, 0},
      {"one two three four five six", "one x y z w five six", 2, 0},        // 4 deleted words
      {"one two three", "one a b c d e two three", 2, 0},                   // 5 inserted words
      {"alpha beta gamma delta epsilon", "xalpha beta xgamma delta xepsilon", 2, 0},
      {"alpha beta gamma delta epsilon zeta", "xalpha beta xgamma delta xepsilon zeta", 1, 3},
      {"one two three four five six seven", "one xa xb xc xd five six seven", 2, 0},  // 3 by 4: too wide
      {"the cat sat", "the black cat sat", 1, 0},                           // pure insertion
      {"we met at the book store", "we met at the bookstore", 1, 0},        // joined, same letters
  };
  for (const auto& c : cases) {
    const auto diff = derive_word_fixes(c.typed, c.edited);
    ASSERT_EQ(static_cast<int>(diff.index()), c.kind) << c.typed << " -> " << c.edited;
    if (c.kind == 1) EXPECT_EQ(std::get<Changed>(diff).places.size(), c.places) << c.edited;
  }
  const auto inserted = changed_of("the cat sat", "the black cat sat");
  EXPECT_EQ(inserted.other_changes, 1u);
}

TEST(DeriveWordFixes, OversizedComparisonIsARewrite) {
  std::string typed, edited;
  for (int i = 0; i < 2001; ++i) typed += "w ";
  for (int i = 0; i < 2000; ++i) edited += "v ";
  EXPECT_TRUE(std::holds_alternative<Rewrite>(derive_word_fixes(typed, edited)));
}

TEST(DeriveWordFixes, JoinedWordSplitKeepsTheRealFix) {
  // "thestore" splits after its known end "store", or after its known start "the".
  const auto c = changed_of("go to teh store now", "go to thestore now");
  ASSERT_EQ(c.places.size(), 1u);
  EXPECT_EQ(c.places[0].typed, "teh");
  EXPECT_EQ(c.places[0].edited, "the");
  const auto p = changed_of("go to the stoor now", "go to thestore now");
  ASSERT_EQ(p.places.size(), 1u);
  EXPECT_EQ(p.places[0].typed, "stoor");
  EXPECT_EQ(p.places[0].edited, "store");
  EXPECT_EQ(p.places[0].before, (WordPair{"the", "the"}));
}

TEST(ProposeWordFix, MisheardWordsAndRefusals) {
  const auto c = changed_of("I met zorblad today.", "I met Zorblat today.");
  ASSERT_EQ(c.places.size(), 1u);
  const auto p = propose_word_fix(c.places[0], english());
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (WordFixProposal{"zorblad", "Zorblat", false}));
  // Two everyday phrases are refused by the entry rules.
  const auto everyday = changed_of("I hope the whether stays nice", "I hope the weather stays nice");
  ASSERT_EQ(everyday.places.size(), 1u);
  EXPECT_FALSE(propose_word_fix(everyday.places[0], english()));
  const auto name = changed_of("call cathy today", "call Kathy today");
  ASSERT_EQ(name.places.size(), 1u);
  const auto q = propose_word_fix(name.places[0], english());
  ASSERT_TRUE(q);
  EXPECT_EQ(q->written.substr(0, 5), "Kathy");
  dictionary::MatchOptions other = english();
  other.latin_is_english = false;
  EXPECT_FALSE(propose_word_fix(c.places[0], other));
  // A wholly different word is no mis-hearing.
  const auto d = changed_of("the cat is nice", "the dog is nice");
  ASSERT_EQ(d.places.size(), 1u);
  EXPECT_FALSE(propose_word_fix(d.places[0], english()));
}

// Known words whose spellings differ by at most a quarter of the longer one count as a sound-alike
// edit; past it (and without another likeness) they do not.
TEST(SoundAlikeEdit, SpellingsAQuarterApartAtMost) {
  const struct {
    const char* typed;
    const char* edited;
    bool alike;
  } cases[] = {
      {"house", "horse", true},     // 1 of 5 letters
      {"bird", "bind", true},       // 1 of 4: the boundary
      {"cat", "car", false},        // 1 of 3
      {"garden", "golden", false},  // 2 of 6
      {"bird", "band", false},      // 2 of 4
  };
  for (const auto& c : cases) {
    const std::vector<std::string_view> typed{c.typed}, edited{c.edited};
    EXPECT_EQ(is_sound_alike_edit(c.typed, c.edited, english()), c.alike)
        << c.typed << " -> " << c.edited << " (distance " << word_list_distance(typed, edited) << ")";
  }
}

TEST(WidenWithNeighbour, ShortEverydayNeighboursAreSkipped) {
  const auto& sets = english().known_sets;
  EXPECT_EQ(widen_with_neighbour("whether", "weather", WordPair{"nice", "nice"}, WordPair{"the", "the"}, sets),
            (std::pair<std::string, std::string>{"nice whether", "nice weather"}));
  EXPECT_EQ(widen_with_neighbour("whether", "weather", WordPair{"a", "a"}, WordPair{"is", "is"}, sets),
            (std::pair<std::string, std::string>{"whether", "weather"}));
  EXPECT_EQ(widen_with_neighbour("zorblat", "Zorblatt", std::nullopt, WordPair{"today", "today"}, sets),
            (std::pair<std::string, std::string>{"zorblat", "Zorblatt"}));
}

TEST(WordFixHelpers, DigitCodesAndSkeletons) {
  EXPECT_EQ(digit_code("robert"), "6163");
  EXPECT_EQ(digit_code("rupert"), "6163");
  EXPECT_EQ(digit_code("ashcraft"), "2613");  // h does not separate s and c
  EXPECT_EQ(alnum_fold("Café-Noir!"), "cafenoir");
  const std::vector<std::string_view> a{"Kathy"}, b{"Cathy"};
  EXPECT_DOUBLE_EQ(word_list_distance(a, b), 0.2);
  EXPECT_DOUBLE_EQ(word_list_distance({}, {}), 1.0);
}

TEST(SavedFixesFor, HeardIgnoresCaseWrittenMustMatch) {
  const FixSaved one{.word = "Kathy", .dictionary_id = 1};
  const std::vector<StoredFix> stored{{"cathy", "Kathy", one}};
  const std::vector<WordFixProposal> proposals{{"Cathy", "Kathy", false}, {"cathy", "kathy", false}};
  EXPECT_EQ(saved_fixes_for(proposals, stored), std::vector<FixSaved>{one});
}

TEST(LearnTrace, RecordsOnlyWhileOnAndKeepsTheNewest) {
  stop_learn_trace();
  update_learn_trace(1, [](LearnTrace& r) { ++r.proof_lines; });
  EXPECT_EQ(learn_trace_count(), 0u);
  start_learn_trace();
  for (std::uint64_t t = 0; t < kLearnTraceLimit + 2; ++t) update_learn_trace(t, [](LearnTrace& r) { ++r.proof_lines; });
  update_learn_trace(kLearnTraceLimit + 1, [](LearnTrace& r) { ++r.proof_lines; });
  EXPECT_EQ(learn_trace_count(), kLearnTraceLimit);
  EXPECT_FALSE(find_learn_trace(1));
  ASSERT_TRUE(find_learn_trace(2));
  const auto newest = find_learn_trace(kLearnTraceLimit + 1);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->proof_lines, 2u);
  EXPECT_EQ(newest->watch, 2);  // a new record is undecided
  EXPECT_EQ(newest->edit, 2);
  stop_learn_trace();
  EXPECT_EQ(learn_trace_count(), 0u);
  EXPECT_FALSE(find_learn_trace(2));
}

TEST(LearnTrace, AFailureUnderItsLockLeavesItBroken) {
  stop_learn_trace();
  start_learn_trace();
  update_learn_trace(1, [](LearnTrace& r) { ++r.proof_lines; });
  EXPECT_THROW(update_learn_trace(1, [](LearnTrace&) { throw std::runtime_error("failed while recording"); }), std::runtime_error);
  EXPECT_TRUE(learn_trace_broken());
  update_learn_trace(2, [](LearnTrace& r) { ++r.proof_lines; });  // left unchanged from now on
  EXPECT_FALSE(find_learn_trace(1));
  EXPECT_EQ(learn_trace_count(), 0u);
  stop_learn_trace();
  EXPECT_FALSE(learn_trace_broken());
  start_learn_trace();
  update_learn_trace(3, [](LearnTrace& r) { ++r.proof_lines; });
  EXPECT_EQ(learn_trace_count(), 1u);
  EXPECT_TRUE(find_learn_trace(3));
  stop_learn_trace();
}

}  // namespace
}  // namespace vireth::learn

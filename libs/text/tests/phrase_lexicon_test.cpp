// Tests of the phrase lexicon: every word list and table counted against its stated size, the
// folding of stored words, the derived fields, the key rules of the three maps, and the once-only
// shared build.
#include "text/phrase_lexicon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "text/phrase_lexicon_tables.h"
#include "text/phrase_lexicon_words.h"

namespace vireth::text {
namespace {

namespace w = lexicon_words;
namespace t = lexicon_tables;

Phrase words_of(std::string_view text) { return token_texts(tokenise_words(text)); }

std::size_t edit_command_phrase_count() {
  std::size_t n = 0;
  for (const t::EditCommandSource& s : t::edit_command_phrases) n += s.phrases.size();
  return n;
}

bool has_phrase(const PhraseList& list, std::string_view text) {
  return std::find(list.begin(), list.end(), words_of(text)) != list.end();
}

TEST(PhraseLexicon, SourceListsHaveTheirStatedSizes) {
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t expected;
  };
  const Case cases[] = {
      {"polite_openers", std::size(w::polite_openers), 63},
      {"polite_closers", std::size(w::polite_closers), 26},
      {"please_words", std::size(w::please_words), 5},
      {"inline_commands", std::size(w::inline_commands), 77},
      {"scratch_commands", std::size(w::scratch_commands), 14},
      {"negation_words", std::size(w::negation_words), 34},
      {"trailing_removal_words", std::size(w::trailing_removal_words), 3},
      {"less_formal_phrases", std::size(w::less_formal_phrases), 8},
      {"formal_words", std::size(w::formal_words), 23},
      {"casual_words", std::size(w::casual_words), 34},
      {"cleanup_phrases", std::size(w::cleanup_phrases), 36},
      {"notes_phrases", std::size(w::notes_phrases), 15},
      {"edit_verbs", std::size(w::edit_verbs), 100},
      {"short_objects", std::size(w::short_objects), 27},
      {"object_phrases", std::size(w::object_phrases), 58},
      {"verb_classes", std::size(w::verb_classes), 98},
      {"translate_verbs", std::size(w::translate_verbs), 6},
      {"manner_phrases", std::size(w::manner_phrases), 9},
      {"degree_phrases", std::size(w::degree_phrases), 17},
      {"comparatives", std::size(w::comparatives), 115},
      {"manner_adverbs", std::size(w::manner_adverbs), 16},
      {"into_words", std::size(w::into_words), 19},
      {"translate_into_words", std::size(w::translate_into_words), 11},
      {"target_forms", std::size(w::target_forms), 68},
      {"language_names", std::size(w::language_names), 79},
      {"fix_phrases", std::size(w::fix_phrases), 17},
      {"compound_joins", std::size(w::compound_joins), 2},
      {"delete_verbs", std::size(w::delete_verbs), 21},
      {"replace_pairs", std::size(w::replace_pairs), 24},
      {"instead_of_phrases", std::size(w::instead_of_phrases), 8},
      {"insert_verbs", std::size(w::insert_verbs), 18},
      {"before_words", std::size(w::before_words), 9},
      {"after_words", std::size(w::after_words), 8},
      {"select_verbs", std::size(w::select_verbs), 6},
      {"style_verbs", std::size(w::style_verbs), 30},
      {"case_verbs", std::size(w::case_verbs), 4},
      {"word_nouns", std::size(w::word_nouns), 19},
      {"question_openers", std::size(w::question_openers), 43},
      {"style_adjectives", std::size(w::style_adjectives), 5},
      {"degree_words", std::size(w::degree_words), 46},
      {"rewrite_verbs", std::size(w::rewrite_verbs), 40},
      {"message_words", std::size(w::message_words), 12},
      {"for_words", std::size(w::for_words), 1},
      {"translate_words", std::size(w::translate_words), 14},
      {"translate_lead_words", std::size(w::translate_lead_words), 40},
      {"from_words", std::size(w::from_words), 9},
      {"language_nouns", std::size(w::language_nouns), 12},
      {"use_verbs", std::size(w::use_verbs), 5},
      {"make_verbs", std::size(w::make_verbs), 22},
      {"last_words", std::size(w::last_words), 15},
      {"word_words", std::size(w::word_words), 10},
      {"sentence_words", std::size(w::sentence_words), 10},
      {"paragraph_words", std::size(w::paragraph_words), 10},
      {"unit_words", std::size(w::unit_words), 32},
      {"demonstratives", std::size(w::demonstratives), 23},
      {"stop_words", std::size(w::stop_words), 29},
      {"vague_nouns", std::size(w::vague_nouns), 6},
      {"tone_lead_words", std::size(w::tone_lead_words), 31},
      {"edit_verb_words", std::size(w::edit_verb_words), 59},
      {"summary_verbs", std::size(w::summary_verbs), 26},
      {"hesitations", std::size(w::hesitations), 17},
      {"attention_words", std::size(w::attention_words), 4},
      {"ignorable_words", std::size(w::ignorable_words), 148},
      {"list_units", std::size(w::list_units), 32},
      {"conjunctions", std::size(w::conjunctions), 13},
      {"description_words", std::size(w::description_words), 44},
      {"place_prepositions", std::size(w::place_prepositions), 17},
      {"add_verbs", std::size(w::add_verbs), 4},
      {"articles", std::size(w::articles), 29},
      {"numbers_english", std::size(w::numbers_english), 20},
      {"numbers_french", std::size(w::numbers_french), 20},
      {"numbers_spanish", std::size(w::numbers_spanish), 30},
      {"numbers_portuguese", std::size(w::numbers_portuguese), 20},
      {"numbers_german", std::size(w::numbers_german), 20},
      {"edit_command_phrases", edit_command_phrase_count(), 1593},
      {"format_phrases", std::size(t::format_phrases), 399},
      {"language_targets", std::size(t::language_targets), 278},
  };
  for (const Case& c : cases) EXPECT_EQ(c.size, c.expected) << c.name;
}

TEST(PhraseLexicon, PhraseListsKeepEverySourcePhraseInOrder) {
  const PhraseLexicon& lex = phrase_lexicon();
  EXPECT_EQ(lex.polite_openers.size(), 63u);
  EXPECT_EQ(lex.polite_openers.front(), words_of("please"));
  EXPECT_EQ(lex.polite_openers.back(), words_of("könnten sie"));
  EXPECT_EQ(lex.edit_verbs.size(), 100u);
  EXPECT_EQ(lex.question_openers.size(), 43u);
  // Repeated entries of a list are kept.
  EXPECT_EQ(lex.object_phrases.size(), 58u);
  EXPECT_EQ(std::count(lex.object_phrases.begin(), lex.object_phrases.end(),
                       words_of("esta frase")),
            2);
  EXPECT_EQ(lex.target_forms.size(), 68u);
  EXPECT_EQ(std::count(lex.target_forms.begin(), lex.target_forms.end(), words_of("liste")), 2);

  ASSERT_EQ(lex.inline_commands.size(), 77u);
  EXPECT_EQ(lex.inline_commands[0].words, words_of("scratch that"));
  EXPECT_EQ(lex.inline_commands[0].kind, InlineCommandKind::ScratchThat);
  EXPECT_EQ(lex.inline_commands.back().words, words_of("mach es lockerer"));
  EXPECT_EQ(lex.inline_commands.back().kind, InlineCommandKind::MoreCasual);
  ASSERT_EQ(lex.scratch_commands.size(), 14u);
  EXPECT_EQ(lex.scratch_commands[1].tag, 1);

  struct Group {
    std::uint8_t tag;
    std::size_t size;
  };
  const Group groups[] = {{5, 2}, {0, 10}, {1, 27}, {2, 6}, {3, 45}, {4, 8}};
  ASSERT_EQ(lex.verb_classes.size(), std::size(groups));
  for (std::size_t i = 0; i < std::size(groups); ++i) {
    EXPECT_EQ(lex.verb_classes[i].tag, groups[i].tag);
    EXPECT_EQ(lex.verb_classes[i].phrases.size(), groups[i].size) << int(groups[i].tag);
  }

  ASSERT_EQ(lex.replace_pairs.size(), 24u);
  EXPECT_EQ(lex.replace_pairs.back().verb, words_of("tausche"));
  EXPECT_EQ(lex.replace_pairs.back().connector, words_of("gegen"));
  ASSERT_EQ(lex.style_verbs.size(), 30u);
  EXPECT_EQ(lex.style_verbs[18].words, words_of("unbold"));
  EXPECT_TRUE(lex.style_verbs[18].off);
  EXPECT_FALSE(lex.style_verbs[0].off);
  ASSERT_EQ(lex.case_verbs.size(), 4u);
  EXPECT_EQ(lex.case_verbs[2].kind, 0);
  ASSERT_EQ(lex.compound_joins.size(), 2u);
  EXPECT_EQ(lex.compound_joins[0].words, (Phrase{"to", "do"}));
  EXPECT_EQ(lex.compound_joins[0].joined, "to-do");
}

TEST(PhraseLexicon, StoredWordsAreFolded) {
  const PhraseLexicon& lex = phrase_lexicon();
  EXPECT_TRUE(lex.translate_words.contains(fold_accents_trimmed("ÜBERSETZE")));
  EXPECT_TRUE(lex.demonstratives.contains("ca"));
  EXPECT_FALSE(lex.demonstratives.contains("ça"));
  EXPECT_TRUE(lex.attention_words.contains("vireth"));
  EXPECT_TRUE(has_phrase(lex.polite_closers, "s'il vous plait"));
  // The elision "s'" is a word of its own.
  EXPECT_EQ(lex.polite_closers[2], (Phrase{"s'", "il", "vous", "plait"}));
  // "à" folds onto "a": the set holds one entry for both.
  EXPECT_TRUE(lex.ignorable_words.contains("a"));
  EXPECT_LT(lex.ignorable_words.size(), std::size(w::ignorable_words));
}

TEST(PhraseLexicon, DerivedFields) {
  const PhraseLexicon& lex = phrase_lexicon();
  EXPECT_TRUE(lex.connector_words.contains("in"));
  EXPECT_TRUE(lex.connector_words.contains("to"));
  EXPECT_TRUE(lex.connector_words.contains("auf"));
  EXPECT_EQ(lex.connector_words.size(), 10u);
  for (const std::string& word : lex.ignorable_words) {
    EXPECT_TRUE(lex.description_words.contains(word)) << word;
  }
  EXPECT_TRUE(lex.description_words.contains("sound"));

  EXPECT_EQ(lex.command_starts.size(), 313u);
  EXPECT_GT(std::count(lex.command_starts.begin(), lex.command_starts.end(), Phrase{"make"}), 1);
  EXPECT_EQ(lex.command_starts.front(), Phrase{"make"});
  EXPECT_EQ(lex.command_starts.back(), Phrase{"tausche"});
}

TEST(PhraseLexicon, CountWordsKeepTheFirstValue) {
  const auto& counts = phrase_lexicon().count_words;
  struct Case {
    const char* word;
    unsigned value;
  };
  const Case cases[] = {{"zero", 0},      {"six", 6},   {"deux", 2},  {"couple", 2},
                        {"both", 2},      {"beiden", 2}, {"onze", 11}, {"quinze", 15},
                        {"veintinueve", 29}, {"funf", 5}, {"zwo", 2},   {"un", 1},
                        {"dezasseis", 16}, {"dieciseis", 16}};
  for (const Case& c : cases) {
    auto it = counts.find(c.word);
    ASSERT_NE(it, counts.end()) << c.word;
    EXPECT_EQ(it->second, c.value) << c.word;
  }
  for (const char* absent : {"veintiun", "hundred", "cent", "dreissig"}) {
    EXPECT_FALSE(counts.contains(absent)) << absent;
  }
}

TEST(PhraseLexicon, EditCommandTable) {
  const PhraseLexicon& lex = phrase_lexicon();
  std::size_t per_command[37] = {};
  for (const t::EditCommandSource& s : t::edit_command_phrases) {
    ASSERT_LT(static_cast<std::size_t>(s.command), 37u);
    per_command[static_cast<std::size_t>(s.command)] += s.phrases.size();
  }
  const std::size_t expected[37] = {35, 39, 32, 39, 47, 51, 62, 83, 38, 43, 54, 52, 47,
                                    35, 23, 46, 103, 86, 77, 46, 45, 31, 46, 68, 63, 57,
                                    17, 23, 21, 20, 37, 10, 22, 29, 33, 16, 17};
  for (int i = 0; i < 37; ++i) EXPECT_EQ(per_command[i], expected[i]) << "command " << i;

  auto lookup = [&lex](std::string_view spoken) -> int {
    auto it = lex.edit_command_phrases.find(edit_command_key(lex, words_of(spoken)));
    return it == lex.edit_command_phrases.end() ? -1 : static_cast<int>(it->second);
  };
  EXPECT_EQ(lookup("more formal"), 6);
  EXPECT_EQ(lookup("make it a bit more formal"), 6);
  EXPECT_EQ(edit_command_key(lex, words_of("make it a bit more formal")), "more formal");
  EXPECT_EQ(lookup("make it sound more professional"), 6);
  EXPECT_EQ(lookup("Tidy it up"), 4);
  EXPECT_EQ(lookup("résume"), 19);
  EXPECT_EQ(lookup("in einem satz"), 21);
  EXPECT_EQ(lookup("Use American spelling"), 36);
  EXPECT_EQ(lookup("make it purple"), -1);
}

// No phrase of the tables folds to an empty key, and no key is reached by two phrases with
// different values, so the first-wins rule never changes a meaning.
TEST(PhraseLexicon, TableKeysAreNonEmptyAndConsistent) {
  const PhraseLexicon& lex = phrase_lexicon();
  for (const t::EditCommandSource& s : t::edit_command_phrases) {
    for (const std::string_view phrase : s.phrases) {
      const std::string key = edit_command_key(lex, words_of(phrase));
      ASSERT_FALSE(key.empty()) << phrase;
      EXPECT_EQ(lex.edit_command_phrases.at(key), s.command) << phrase;
    }
  }
  for (const t::FormatSource& s : t::format_phrases) {
    const std::string key = format_phrase_key(lex, words_of(s.phrase));
    ASSERT_FALSE(key.empty()) << s.phrase;
    EXPECT_EQ(lex.format_phrases.at(key), (FormatMeaning{s.group, s.kind})) << s.phrase;
  }
  std::set<std::string> keys;
  for (const t::LanguageSource& s : t::language_targets) {
    const std::string key = join_words(words_of(s.spoken));
    EXPECT_EQ(lex.language_targets.at(key), s.name) << s.spoken;
    keys.insert(key);
  }
  // Accent-only pairs such as "inglés" and "inglês" fold to one key with the same name.
  EXPECT_EQ(lex.language_targets.size(), keys.size());
  EXPECT_LT(keys.size(), std::size(t::language_targets));
}

TEST(PhraseLexicon, FormatTable) {
  const PhraseLexicon& lex = phrase_lexicon();
  auto lookup = [&lex](std::string_view spoken) {
    auto it = lex.format_phrases.find(format_phrase_key(lex, words_of(spoken)));
    return it == lex.format_phrases.end() ? FormatMeaning{255, 255} : it->second;
  };
  struct Case {
    const char* spoken;
    FormatMeaning meaning;
  };
  const Case cases[] = {
      {"clear the formatting", {0, 8}}, {"clear formatting", {0, 8}},
      {"unbold", {1, 0}},               {"bold", {0, 0}},
      {"normal", {0, 8}},               {"plain", {0, 8}},
      {"sort", {2, 13}},                {"capitalise", {2, 2}},
      {"capitalise the first letter", {2, 4}}, {"strike through", {0, 3}},
      {"Title Case", {2, 2}},           {"remove duplicates", {2, 15}},
      {"en négrita", {0, 0}},           {"un-bold", {1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup(c.spoken), c.meaning) << c.spoken;
  EXPECT_EQ(lookup("purple").group, 255);
  // A phrase made only of ignorable words is never a key.
  EXPECT_FALSE(lex.format_phrases.contains(""));
  EXPECT_FALSE(lex.edit_command_phrases.contains(""));
}

TEST(PhraseLexicon, LanguageTable) {
  const PhraseLexicon& lex = phrase_lexicon();
  auto name = [&lex](std::string_view spoken) {
    auto it = lex.language_targets.find(join_words(words_of(spoken)));
    return it == lex.language_targets.end() ? std::string() : it->second;
  };
  EXPECT_EQ(name("mandarin"), "Mandarin Chinese");
  EXPECT_EQ(name("chinese"), "Chinese");
  EXPECT_EQ(name("中文"), "Chinese");
  EXPECT_EQ(name("Português do Brasil"), "Brazilian Portuguese");
  EXPECT_EQ(name("allemand"), "German");
  EXPECT_EQ(name("klingon"), "");
  EXPECT_EQ(lex.language_phrase_words, 3u);
}

TEST(PhraseLexicon, FirstUseFromManyThreadsBuildsOneRecord) {
  std::vector<const PhraseLexicon*> seen(8, nullptr);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&seen, i] { seen[i] = &phrase_lexicon(); });
    }
  }
  for (const PhraseLexicon* p : seen) EXPECT_EQ(p, seen.front());
  EXPECT_EQ(seen.front()->edit_command_phrases.size(),
            build_phrase_lexicon().edit_command_phrases.size());
}

}  // namespace
}  // namespace vireth::text

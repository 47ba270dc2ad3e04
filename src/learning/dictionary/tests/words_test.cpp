// The dictionary's word vocabulary: the built-in word sets (spot checks, and a damaged set
// stopping the program), folding, cores, plain-letter forms, the known and unknown word tests,
// languages and match options, sound keys with their limits, and entry validation.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "learning/dictionary/dictation_language.h"
#include "learning/dictionary/sound.h"
#include "learning/dictionary/word_set_format.h"
#include "learning/dictionary/words.h"

namespace vireth::dictionary {
namespace {

TEST(WordSets, HoldTheirListsWordsExactly) {
  const struct {
    const WordSet& set;
    const char* word;
    bool member;
  } cases[] = {
      {common_word_set(), "teacher", true},  {common_word_set(), "teacher's", true},
      {common_word_set(), "café", true},     {common_word_set(), "boston", false},  // capitalised entries stay out
      {common_word_set(), "zyzzyva", false}, {common_word_set(), "Teacher", false},  // exact bytes only
      {large_word_set(), "zyzzyva", true},   {large_word_set(), "boston", true},
      {large_word_set(), "teacher's", false},  // letters a-z only
      {name_word_set(), "nicola", true},     {name_word_set(), "teacher", false},
      {name_word_set(), "blorf", false},     {large_word_set(), "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.set.contains(c.word), c.member) << c.word;
  EXPECT_GT(common_word_set().size(), 80000u);
  EXPECT_GT(large_word_set().size(), 400000u);
  EXPECT_GT(name_word_set().size(), 20000u);
}

using WordSetsDeathTest = ::testing::Test;

TEST_F(WordSetsDeathTest, ADamagedSetStopsTheProgram) {
  const std::vector<std::uint8_t> garbage(64, 0x5A);
  EXPECT_DEATH(WordSet::open(garbage), "a bundled word set is a valid FST");
  // A well-formed head whose checksum does not match its nodes.
  std::vector<std::uint8_t> blob(word_set_format::kHeadBytes + 2, 0);
  std::memcpy(blob.data(), "VWS1", 4);
  blob[8] = 2;  // two node bytes, root at 0
  blob[word_set_format::kHeadBytes] = word_set_format::kFinal;
  EXPECT_DEATH(WordSet::open(blob), "a bundled word set is a valid FST");
  const std::uint64_t sum = word_set_format::fnv1a(blob.data() + word_set_format::kHeadBytes, 2);
  for (int i = 0; i < 8; ++i) blob[16 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
  const auto set = WordSet::open(blob);  // the empty word alone
  EXPECT_TRUE(set.contains(""));
  EXPECT_FALSE(set.contains("a"));
}

TEST(WordForms, FoldingCoresAndPlainLetters) {
  EXPECT_EQ(fold_dictionary_text("Don\u2019t STOP"), "don't stop");
  EXPECT_EQ(fold_dictionary_text("e\u0301"), "\u00e9");
  EXPECT_EQ(fold_dictionary_text("Café"), "café");  // accents stay
  EXPECT_EQ(trim_to_word("«Hello,»"), "Hello");
  EXPECT_EQ(trim_to_word("don't"), "don't");
  EXPECT_EQ(trim_to_word("..."), "");
  const struct {
    const char* word;
    std::optional<std::string> ascii;
  } forms[] = {{"Zoë", "zoe"},         {"O'Brien", "obrien"}, {"Łódź", "lodz"},  {"R2D2", std::nullopt},
               {"straße", "strasse"}, {"naïve", "naive"},    {"привет", std::nullopt}, {"-", std::nullopt}};
  for (const auto& f : forms) EXPECT_EQ(ascii_word_form(f.word), f.ascii) << f.word;
  EXPECT_EQ(possessive_stem("cat's"), std::optional<std::string_view>("cat"));
  EXPECT_FALSE(possessive_stem("'s"));
  EXPECT_FALSE(possessive_stem("cats"));
}

TEST(WordTests, KnownAndUnknownWords) {
  const auto& options = default_match_options();
  EXPECT_FALSE(is_known_word(options.known_sets, "..."));
  EXPECT_TRUE(is_known_word(options.known_sets, "2024"));
  EXPECT_TRUE(is_known_word(options.known_sets, "Teacher's,"));
  EXPECT_TRUE(is_known_word(options.known_sets, "teachers'"));  // the core is "teachers"
  EXPECT_FALSE(is_known_word({}, "teacher"));
  EXPECT_FALSE(is_unknown_word(options, "Nicola\u2019s"));  // a listed name through its stem
  EXPECT_FALSE(is_unknown_word(options, "zyzzyva"));
  EXPECT_TRUE(is_unknown_word(options, "blorf"));
  EXPECT_TRUE(is_unknown_word(options, "R2D2"));
  EXPECT_TRUE(heard_is_everyday("the bill", "The Bill"));
  EXPECT_TRUE(heard_is_everyday("the blorf", "Blorf"));  // a known word of three letters
  EXPECT_FALSE(heard_is_everyday("blorf", "Blarf"));
  EXPECT_FALSE(heard_is_everyday(std::nullopt, "Blarf"));
  EXPECT_TRUE(is_name_pair("the blorf", "Blorfington"));
  EXPECT_FALSE(is_name_pair("the bill", "the bill"));
}

TEST(Languages, CodesAndMatchOptions) {
  EXPECT_EQ(normalize_language("en-GB"), "en");
  EXPECT_EQ(normalize_language("pt_BR"), "pt");
  EXPECT_FALSE(normalize_language("Auto"));
  EXPECT_FALSE(normalize_language("AUTO"));
  EXPECT_FALSE(normalize_language(""));
  const std::vector<std::string> fr_en{"fr", "en"}, en_ja{"en", "ja"};
  EXPECT_FALSE(build_match_options("auto", fr_en).latin_is_english);
  EXPECT_TRUE(build_match_options("auto", en_ja).latin_is_english);
  EXPECT_FALSE(build_match_options("auto", {}).latin_is_english);
  EXPECT_FALSE(build_match_options("auto", en_ja).language);
  const auto& d = default_match_options();
  EXPECT_EQ(d.language, "en");
  EXPECT_EQ(d.known_sets.size(), 1u);
  EXPECT_EQ(d.listed_sets.size(), 2u);
}

TEST(Languages, TheDictationsLanguageFollowsTheModelInUse) {
  // The model manager's list: an English-only model, one that detects English and Japanese, and
  // one that detects French and English.
  const std::map<std::string, SpeechModelLanguages, std::less<>> known = {
      {"english", {{"en"}, false}}, {"en-ja", {{"en", "ja"}, true}}, {"fr-en", {{"fr", "en"}, true}}};
  const auto models_with = [&](std::optional<std::string> loaded) {
    DictationModels m;
    m.loaded_model = std::move(loaded);
    m.find_model = [&](std::string_view id) -> std::optional<SpeechModelLanguages> {
      const auto it = known.find(id);
      return it == known.end() ? std::nullopt : std::optional(it->second);
    };
    return m;
  };
  struct Case {
    const char* selected_language;
    const char* selected_model;
    std::optional<std::string> loaded;
    std::string language;
    std::optional<std::string> match_language;
    bool sound_alike;
  };
  const std::vector<Case> cases = {
      {"auto", "en-ja", std::nullopt, "auto", std::nullopt, true},  // automatic: the model's languages
      {"auto", "fr-en", std::nullopt, "auto", std::nullopt, false},
      {"auto", "english", std::nullopt, "en", "en", true},           // the only language it has
      {"ja", "en-ja", std::nullopt, "ja", "ja", true},
      {"auto", "fr-en", "en-ja", "auto", std::nullopt, true},        // the loaded model wins
      {"auto", "unlisted", std::nullopt, "auto", std::nullopt, false},  // unknown: as selected
      {"de", "unlisted", std::nullopt, "de", "de", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.selected_language) + " " + c.selected_model);
    const auto models = models_with(c.loaded);
    EXPECT_EQ(dictation_language(c.selected_language, c.selected_model, models), c.language);
    const auto options = dictation_match_options(c.selected_language, c.selected_model, models);
    EXPECT_EQ(options.language, c.match_language);
    EXPECT_EQ(options.latin_is_english, c.sound_alike);
  }
  EXPECT_EQ(model_languages("unlisted", models_with(std::nullopt)), std::vector<std::string>{});
  EXPECT_EQ(model_languages("english", models_with("fr-en")), (std::vector<std::string>{"fr", "en"}));
  // Without a model manager the selected language stands.
  EXPECT_EQ(dictation_language("auto", "english", DictationModels{}), "auto");
}

TEST(SoundKeys, LettersVowelsAndElements) {
  EXPECT_EQ(sound_key("letter", true, false)->letters, "leter");
  const auto impact = sound_key("impact", true, false);
  EXPECT_EQ(impact->letters, "mpact");
  EXPECT_FALSE(impact->initial_vowel);
  EXPECT_EQ(sound_key("honour", true, false)->initial_vowel, 2);
  EXPECT_EQ(sound_key("enemy", true, false)->letters, "enemy");
  EXPECT_FALSE(sound_key("R2D2", true, false));
  const auto phone = sound_key("phoenix", false, false);
  EXPECT_EQ(phone->code_key, "FNKS");
  EXPECT_EQ(phone->letter_key, "Fnxs");
  EXPECT_EQ(sound_key("shush", false, true)->code_key, "SS");
  EXPECT_EQ(sound_key("shush", false, false)->code_key, "XX");
  EXPECT_EQ(sound_key("shush", false, false)->loose_key, "SS");
  EXPECT_EQ(key_edit_distance("kitten", "sitting"), 3u);
}

SoundKey key(std::string letters, std::string code, std::string letter_key, std::uint32_t count) {
  return SoundKey{std::move(letters), std::move(code), std::move(letter_key), "", count, 2, std::nullopt};
}

TEST(SoundKeys, TheMatchLimits) {
  const auto& rules = standard_sound_rules;
  // Equal letters, but a four-letter target never matches.
  EXPECT_FALSE(sound_alike_match(key("abcd", "BK", "bc", 4), key("abcd", "BK", "bc", 4), rules).first);
  // Equal code keys: seven letters allow a letter-key distance of 1, eight letters 2.
  EXPECT_TRUE(sound_alike_match(key("x", "PTK", "ptk", 7), key("y", "PTK", "pdk", 7), rules).first);
  EXPECT_FALSE(sound_alike_match(key("x", "PTK", "ptk", 7), key("y", "PTK", "bdk", 7), rules).first);
  EXPECT_TRUE(sound_alike_match(key("x", "PTK", "ptk", 8), key("y", "PTK", "bdk", 8), rules).first);
  // A near key with an extra letter in the middle: only with any_dropped_letter, or dropped_lmnr for L, M, N, R.
  const auto heard_r = key("x", "PRTK", "prtk", 7), heard_s = key("x", "PSTK", "pstk", 7), target = key("y", "PTK", "ptk", 7);
  EXPECT_FALSE(sound_alike_match(heard_r, target, rules).first);
  auto any = rules;
  any.any_dropped_letter = true;
  EXPECT_TRUE(sound_alike_match(heard_s, target, any).first);
  auto lmnr = rules;
  lmnr.dropped_lmnr = true;
  EXPECT_TRUE(sound_alike_match(heard_r, target, lmnr).first);
  EXPECT_FALSE(sound_alike_match(heard_s, target, lmnr).first);
  // A last letter may always be the dropped one, from six letters on.
  EXPECT_TRUE(sound_alike_match(key("x", "PTKS", "ptks", 7), target, rules).first);
  auto other_vowel = target;
  other_vowel.initial_vowel = 1;
  EXPECT_FALSE(sound_alike_match(key("x", "PTK", "ptk", 7), other_vowel, rules).first);
}

TEST(EntryValidation, CleaningAndTheRules) {
  using Clean = std::variant<std::string, EntryError>;
  EXPECT_EQ(clean_entry_text("  New   York "), Clean("New York"));
  EXPECT_EQ(clean_entry_text(std::string(41, 'a')), Clean(EntryError::too_long));
  EXPECT_EQ(clean_entry_text("one two three four five"), Clean(EntryError::too_many_words));
  EXPECT_EQ(clean_entry_text("a, b"), Clean(EntryError::bad_characters));
  EXPECT_EQ(clean_entry_text("a\tb\x01"), Clean(EntryError::bad_characters));
  EXPECT_EQ(clean_entry_text("?!"), Clean(EntryError::empty));
  EXPECT_EQ(entry_error_text(EntryError::sentence_dependent), "sentence_dependent");

  const auto valid = [](std::optional<std::string> heard, const char* written, bool strict) {
    return std::get<ValidEntry>(validate_entry(heard, written, strict));
  };
  EXPECT_EQ(valid("github", "GitHub", false).heard, std::nullopt);  // a written-only entry
  EXPECT_EQ(valid("api", "API", false).heard, "api");              // three letters: the pair stays
  EXPECT_EQ(valid("the bill", "The Bill", false).heard, "the bill");
  EXPECT_EQ(valid("Blorf", " Blarf ", false).written, "Blarf");
  EXPECT_EQ(valid("Blorf", " Blarf ", false).heard, "blorf");
  EXPECT_EQ(std::get<EntryError>(validate_entry("the bill", "The Bill", true)), EntryError::sentence_dependent);
  EXPECT_EQ(std::get<EntryError>(validate_entry("the bill", "a cat", false)), EntryError::sentence_dependent);
  EXPECT_EQ(std::get<EntryError>(validate_entry("(x)", "Blarf", false)), EntryError::bad_characters);
  EXPECT_EQ(std::get<EntryError>(validate_entry(std::nullopt, "", false)), EntryError::empty);
}

}  // namespace
}  // namespace vireth::dictionary

// The model's phoneme vocabulary, and that every symbol the conversion writes is in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "audio/voice/bench/word_sample.h"
#include "audio/voice/natural/g2p/phonemize/phonemize.h"
#include "audio/voice/natural/phoneme_vocabulary.h"
#include "text/utf8_chars.h"

namespace vireth::voice {
namespace {

TEST(PhonemeVocabulary, HoldsItsSymbolsAndIds) {
  ASSERT_EQ(PHONEME_VOCABULARY.size(), 63u);
  std::set<char32_t> symbols;
  std::set<std::int64_t> ids;
  for (const auto& entry : PHONEME_VOCABULARY) {
    symbols.insert(entry.symbol);
    ids.insert(entry.id);
    EXPECT_GT(entry.id, 0);
  }
  EXPECT_EQ(symbols.size(), 63u);
  EXPECT_EQ(ids.size(), 63u);
  const std::vector<std::pair<char32_t, std::int64_t>> spot = {
      {U';', 1}, {U' ', 16}, {U'A', 24}, {U'\u1D4A', 42}, {U'a', 43}, {U'z', 68}, {U'\u0251', 69},
      {U'\u014B', 112}, {U'\u02C8', 156}, {U'\u02D0', 158}, {U'\u1D7B', 177}, {U'"', 11}, {U'\u201D', 15}};
  for (const auto& [symbol, id] : spot) EXPECT_EQ(phoneme_token_id(symbol), id) << static_cast<int>(symbol);
  for (char32_t missing : {U'B', U'x', U'r', U'g', U'\u0262', U'\n'}) EXPECT_FALSE(phoneme_token_id(missing));
}

std::set<char32_t> missing_symbols(std::string_view phonemes) {
  std::set<char32_t> missing;
  for (char32_t c : text::to_scalars(phonemes))
    if (!phoneme_token_id(c)) missing.insert(c);
  return missing;
}

// Every word of the sample in both accents, with the installed lexicon where there is one (else
// every word goes through the fallbacks), and every letter name and punctuation mark.
TEST(PhonemeVocabulary, CoversEverythingTheConversionWrites) {
  const auto words = american_word_sample(2000);
  ASSERT_EQ(words.size(), 2000u) << "the wamerican word list is missing (scripts/install-deps)";
  const char* installed = std::getenv("VIRETH_LEXICON");
  const auto lexicon = PronunciationLexicon::from_file(installed ? installed : "");
  for (bool british : {false, true}) {
    for (const auto& word : words) {
      const std::string phonemes = phonemize(word, british, &lexicon);
      EXPECT_TRUE(missing_symbols(phonemes).empty()) << word << " -> " << phonemes;
    }
    for (char letter = 'A'; letter <= 'Z'; ++letter)
      EXPECT_TRUE(missing_symbols(letter_name(letter, british)).empty()) << letter;
    const std::string marks = phonemize("(a) \u201Cb\u201D \"c\"; d: e, f! g? h\u2026 i\u2014j.", british, &lexicon);
    EXPECT_TRUE(missing_symbols(marks).empty()) << marks;
  }
  // Codes of every vowel in every stress and every consonant, in the positions that change them.
  const std::string vowels = "abcdefghijklmno";
  for (bool british : {false, true}) {
    for (char v : vowels) {
      for (char stress : {'0', '1', '2'}) {
        for (std::string frame : {"T_", "T_R", "T_RT", "T_RS", "W_N", "T_TN", "T_L", "D_N", "S_Z", "_R_", "T_T_"}) {
          std::string code;
          for (char c : frame) code += c == '_' ? std::string{v, stress} : std::string{c};
          const auto codes = parse_phoneme_code(code);
          ASSERT_TRUE(codes) << code;
          const std::string symbols = codes_to_symbols(*codes, "o", british, false);
          EXPECT_TRUE(missing_symbols(symbols).empty()) << code << " -> " << symbols;
        }
      }
    }
    for (char c = 'A'; c <= 'Z'; ++c) {
      const std::string symbols = codes_to_symbols(*parse_phoneme_code(std::string("a1") + c + "a0"), "", british, false);
      EXPECT_TRUE(missing_symbols(symbols).empty()) << c << " -> " << symbols;
    }
  }
}

}  // namespace
}  // namespace vireth::voice

// The morphological fallback over a small lexicon: endings, suffixes, prefixes and compounds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/voice/natural/g2p/morphology/morphology.h"

namespace vireth::voice {
namespace {

const PronunciationLexicon& word_parts() {
  static const auto lexicon = PronunciationLexicon::from_text(
      "cat\tKb1T\nbus\tBc1S\nwish\tWi1Q\nwant\tWa1NT\nrun\tRc1N\nhappy\tHb1Pj0\nmake\tMo1K\n"
      "day\tDo1\nlight\tLf1T\nsun\tSc1N\nflow\tFLk1\ndog's\tDd1GZ\nparty\tPa1RTj0\nfix\tFi1KS\n"
      "play\tPLo1\nkind\tKf1ND\ndo\tDn1\nbag\tBb1G\nhope\tHk1P\ncheck\tCg1K\n");
  return lexicon;
}

std::optional<std::string> decomposed(std::string_view word) {
  const auto codes = decompose_word(&word_parts(), word, 0);
  if (!codes) return std::nullopt;
  return phoneme_code_text(*codes);
}

TEST(WordParts, EndingsSuffixesPrefixesAndCompounds) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"cats", "Kb1TS"},
      {"cat's", "Kb1TS"},
      {"cats'", "Kb1TS"},
      {"buses", "Bc1Si0Z"},
      {"fixes", "Fi1KSi0Z"},
      {"parties", "Pa1RTj0Z"},
      {"plays", "PLo1Z"},
      {"wished", "Wi1QT"},
      {"wanted", "Wa1NTi0D"},
      {"played", "PLo1D"},
      {"running", "Rc1Ni0X"},
      {"happiness", "Hb1Pj0Nc0S"},
      {"making", "Mo1Ki0X"},
      {"kindly", "Kf1NDLj0"},
      {"hopeful", "Hk1PFc0L"},
      {"checkers", "Cg1Kh0Z"},
      {"bagged", "Bb1GD"},
      {"unkind", "c0NKf1ND"},
      {"replay", "Rj2PLo1"},
      {"undo", std::nullopt},
      {"daylight", "Do1Lf2T"},
      {"sunflower", "Sc1NFLk2h0"},
      {"sundog's", std::nullopt},
      {"dogs", std::nullopt},
      {"cat", std::nullopt},
      {"caf\u00E9s", std::nullopt},
      {"zzzzzz", std::nullopt},
      {"kindness's", "Kf1NDNc0Si0Z"},
      // Two levels below the word are looked into, never a third.
      {"unkindlys", "c0NKf1NDLj0Z"},
      {"unkindlys's", std::nullopt},
  };
  for (const auto& [word, expected] : cases) EXPECT_EQ(decomposed(word), expected) << word;
}

TEST(WordParts, EndingHelpersFollowTheLastSound) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      // codes, plural, past
      {"Bc1S", "Bc1Si0Z", "Bc1ST"},
      {"Wi1Q", "Wi1Qi0Z", "Wi1QT"},
      {"Ji1J", "Ji1Ji0Z", "Ji1JD"},
      {"Wa1NT", "Wa1NTS", "Wa1NTi0D"},
      {"Ni1D", "Ni1DZ", "Ni1Di0D"},
      {"Ki1K", "Ki1KS", "Ki1KT"},
      {"Pa1U", "Pa1US", "Pa1UT"},
      {"Do1", "Do1Z", "Do1D"},
      {"", "Z", "D"},
  };
  for (const auto& [codes, plural, past] : cases) {
    Pronunciation a = *parse_phoneme_code(codes);
    Pronunciation b = a;
    plural_suffix(a);
    past_suffix(b);
    EXPECT_EQ(phoneme_code_text(a), plural) << codes;
    EXPECT_EQ(phoneme_code_text(b), past) << codes;
  }
  Pronunciation compound = *parse_phoneme_code("Do1");
  append_demoted(compound, *parse_phoneme_code("Lf1Tg2Ri0"));
  EXPECT_EQ(phoneme_code_text(compound), "Do1Lf2Tg2Ri0");
  EXPECT_FALSE(decompose_word(nullptr, "cats", 0));
  EXPECT_EQ(WORD_SUFFIXES.size(), 14u);
  EXPECT_EQ(WORD_SUFFIXES[8].spelling, "er");
  EXPECT_EQ(WORD_PREFIXES.size(), 12u);
  EXPECT_EQ(WORD_PREFIXES[11].code, "Sg2LF");
}

}  // namespace
}  // namespace vireth::voice

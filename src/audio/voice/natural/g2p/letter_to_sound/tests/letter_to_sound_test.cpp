// Letter-to-sound rules, as the probe prints their codes (vowels with their stress digit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/voice/natural/g2p/letter_to_sound/letter_to_sound.h"
#include "audio/voice/probe/voice_probe.h"

namespace vireth::voice {
namespace {

std::string probe_lts(const std::string& word) {
  const auto result = probe::run_probe("lts", word, {});
  EXPECT_TRUE(result) << result.error();
  return result ? result->get<std::string>() : std::string();
}

TEST(LetterToSound, SpellingRules) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"knot", "Na1T"},        // silent k, short o before a final consonant
      {"cake", "Ko1K"},        // long a before consonant + e, silent final e
      {"sky", "SKf1"},         // y in a short word
      {"city", "Si1Tj0"},      // soft c, short i before consonant + final vowel
      {"church", "Cc1RC"},
      {"ghost", "Ga1ST"},      // gh at the start
      {"night", "Nf1T"},       // igh
      {"though", "Ue1"},       // gh silent elsewhere
      {"letter", "Lg1Tg0R"},   // doubled t read once, er as EH R
      {"ngamo", "NGa1Mk0"},    // name mode through "ng", stress on the second-to-last vowel
      {"pizza", "Pj1Za0"},     // name mode through the final a
      {"a", "o1"},
      {"catch", "Kb1C"},
      {"nation", "No1Qc0N"},   // long a before consonant + vowel
      {"vision", "Vf1Oc0N"},
      {"wrap", "Rb1P"},
      {"gnat", "Nb1T"},
      {"sing", "Si1X"},
      {"finger", "Fi1NJg0R"},   // "ng" before a vowel is n, then a soft g
      {"queen", "KWj1N"},
      {"rain", "Ro1N"},
      {"saw", "Sd1"},
      {"tie", "Tf1"},
      {"field", "Fj1LD"},
      {"blue", "BLn1"},
      {"boat", "Bk1T"},
      {"boy", "Bl1"},
      {"moon", "Mn1N"},
      {"cow", "Kk1"},          // ow at the end
      {"town", "Te1N"},
      {"low", "Lk1"},
      {"yes", "Yg1S"},
      {"gem", "Gg1M"},          // g at the start stays hard
      {"page", "Po1J"},
      {"gist", "Gi1ST"},
      {"rose", "Rk1Z"},
      {"xray", "ZRo1"},
      {"box", "Ba1KS"},
      {"quiz", "KWi1Z"},
      {"jab", "Jb1B"},
      {"phone", "Fk1N"},
      {"when", "Wg1N"},
      {"duck", "Dc1K"},
      {"me", "Mj1"},
      {"she", "Qj1"},
      {"be", "Bj1"},
      {"gbenga", "GBo1NGa0"},
      {"kpakpa", "KPa1KPa0"},
      {"kwame", "KWa1Mo0"},
      {"ngozi", "NGk1Zj0"},
      {"lagos", "Lo1Ga0S"},
      {"hello", "Ho1Lk0"},      // name mode: final o
      {"HELLO", "Hg1Lk0"},
      {"", ""},
      {"123", ""},
      {"\u00E9t\u00E9", "T"},
  };
  for (const auto& [word, codes] : cases) EXPECT_EQ(probe_lts(word), codes) << word;
  EXPECT_EQ(letter_to_sound("o'er"), letter_to_sound("oer"));
}

}  // namespace
}  // namespace vireth::voice

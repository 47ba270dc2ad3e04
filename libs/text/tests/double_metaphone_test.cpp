// Tests of the Double Metaphone keys: well-known name pairs and the deviations of this encoder.
#include "text/double_metaphone.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"


namespace vireth::text {
namespace {

struct DoubleMetaphoneCase {
  std::string word;
  std::string primary;
  std::string alternate;
};

TEST(DoubleMetaphone, Keys) {
  const std::vector<DoubleMetaphoneCase> cases = {
      {"", "", ""},
      {"123 -- !", "", ""},
      {"JOSE", "HS", "HS"},
      {"SAN JOSE", "SNHS", "SNHS"},
      {"XAVIER", "SF", "SFR"},
      {"THOMAS", "TMS", "TMS"},
      {"THIN", "0N", "TN"},
      {"GNOME", "NM", "NM"},
      {"Smith", "SM0", "XMT"},
      {"Schmidt", "XMT", "SMT"},
      {"Michael", "MKL", "MXL"},
      {"Caesar", "SSR", "SSR"},
      {"Knight", "NT", "NT"},
      {"Wright", "RT", "RT"},
      {"Hugh", "H", "H"},
      {"laugh", "LF", "LF"},
      {"edge", "AJ", "AJ"},
      {"Czerny", "SRN", "XRN"},
      {"Arnow", "ARN", "ARNF"},
      {"Jankelowicz", "JNKL", "ANKL"},
      {"Zhao", "J", "J"},
      {"chemistry", "KMST", "KMST"},
      {"school", "SKL", "SKL"},
      {"sugar", "XKR", "SKR"},
      {"nation", "NXN", "NXN"},
      {"raj", "RJ", "R"},
      {"cabrillo", "KPRL", "KPR"},
      {"Fran\u00E7ois", "FRNK", "FRNK"},  // the cedilla folds to C
      {"bold", "PLT", "PLT"},
      {"bowled", "PLT", "PLT"},
  };
  for (const DoubleMetaphoneCase& c : cases) {
    const MetaphoneKeys keys = double_metaphone(c.word);
    EXPECT_EQ(keys.primary, c.primary) << c.word;
    EXPECT_EQ(keys.alternate, c.alternate) << c.word;
  }
}

TEST(DoubleMetaphone, SoundAlikeNamePairs) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Catherine", "Kathryn"}, {"Stephen", "Steven"}, {"Phillip", "Filip"},
      {"Jon", "John"},          {"Zoë", "ZOE"},        {"gnome", "nome"},
  };
  for (const auto& [a, b] : pairs) EXPECT_EQ(double_metaphone(a), double_metaphone(b)) << a << " / " << b;
  EXPECT_EQ(double_metaphone("smith").alternate, double_metaphone("schmidt").primary);
}

TEST(DoubleMetaphone, CaseAndLength) {
  EXPECT_EQ(double_metaphone("thomas"), double_metaphone("THOMAS"));
  const MetaphoneKeys long_word = double_metaphone("Supercalifragilisticexpialidocious");
  EXPECT_LE(long_word.primary.size(), 4u);
  EXPECT_LE(long_word.alternate.size(), 4u);
  EXPECT_EQ(double_metaphone("stra\u00DFe"), double_metaphone("STRASSE"));
}

TEST(DoubleMetaphone, SameResultsFromEightThreads) {
  const std::vector<std::string> words = {"Michael", "Schmidt", "XAVIER", "Czerny", "bowled"};
  expect_same_from_eight_threads(words, [](const std::string& w) { return double_metaphone(w); }, 200);
}

}  // namespace
}  // namespace vireth::text

// Name folds, letters, phonetic keys and distances.
#include "transcription/name_check/name_keys.h"

#include <gtest/gtest.h>

namespace vireth::name_check {
namespace {

TEST(NameKeys, FoldsAndLetters) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      // text, folded, letters
      {"Müller", "Muller", "muller"},
      {"MULLER", "MULLER", "muller"},
      {"\u0141\u00F3d\u017A", "Lodz", "lodz"},
      {"Stra\u00DFe", "Strasse", "strasse"},
      {"O\u2019Neil", "O'Neil", "oneil"},
      {"\u00C6sir \u00DEor", "Aesir Thor", "aesirthor"},
      {"42 - !", "42 - !", ""},
  };
  for (const auto& [text, folded, letters] : cases) {
    EXPECT_EQ(fold_name_text(text), folded) << text;
    EXPECT_EQ(name_letters(text), letters) << text;
  }
}

TEST(NameKeys, PhoneticKeys) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      // text, skeleton, key
      {"Philip", "flb", "fVlVb"},
      {"Kathy", "gd", "gVd"},
      {"Anna", "n", "VnV"},
      {"Ana", "n", "VnV"},
      {"bach", "bs", "bVs"},
      {"bac", "bg", "bVg"},
      {"Shaw", "s", "sV"},
      {"Vireth", "fld", "fVlVd"},
      {"Lolo", "l", "lVlV"},
      {"--", "", ""},
  };
  for (const auto& [text, skeleton, key] : cases)
    EXPECT_EQ(name_phonetic_keys(text), (PhoneticKeys{skeleton, key})) << text;
}

TEST(NameKeys, Distances) {
  EXPECT_EQ(byte_edit_distance("abc", "abc"), 0u);
  EXPECT_EQ(byte_edit_distance("abc", ""), 3u);
  EXPECT_EQ(byte_edit_distance("", "ab"), 2u);
  EXPECT_EQ(byte_edit_distance("kitten", "sitting"), 3u);
  const PhoneticKeys none = name_phonetic_keys("123");
  const PhoneticKeys philip = name_phonetic_keys("Philip");
  EXPECT_FLOAT_EQ(phonetic_ratio(none, philip), (3.0f + 5.0f) / 5.0f);
  EXPECT_FLOAT_EQ(phonetic_ratio(philip, name_phonetic_keys("Filip")), 0.0f);
  EXPECT_FLOAT_EQ(letters_ratio("", ""), 0.0f);
  EXPECT_FLOAT_EQ(letters_ratio("anna", "ana"), 0.25f);
}

}  // namespace
}  // namespace vireth::name_check

// The language values the settings commands accept: the dictation codes are the pages' language
// table, and a language tag has the form the pages' own language resolves from.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "pages/commands/general/languages.h"
#include "test_fixtures.h"

namespace vireth::commands {
namespace {

TEST(Languages, TheDictationCodesAreThePagesLanguageTable) {
  const auto codes = dictation_language_codes();
  ASSERT_EQ(codes.size(), 103u);
  EXPECT_EQ(codes.front(), "auto");
  EXPECT_EQ(codes[3], "zh-Hans");
  EXPECT_EQ(codes.back(), "su");
  // The table the language list shows, code first on each line, between its two backquotes.
  std::ifstream in(test_fixtures::source_dir() / "web" / "src" / "main" / "onboarding" / "languageList.ts");
  std::stringstream text;
  text << in.rdbuf();
  const auto source = text.str();
  const auto begin = source.find("const TABLE = `");
  ASSERT_NE(begin, std::string::npos);
  std::istringstream table(source.substr(begin + 15, source.find('`', begin + 15) - begin - 15));
  std::vector<std::string> page_codes;
  for (std::string line; std::getline(table, line);) {
    if (!line.empty()) page_codes.push_back(line.substr(0, line.find('|')));
  }
  EXPECT_EQ(page_codes, std::vector<std::string>(codes.begin(), codes.end()));
}

TEST(Languages, WhatIsADictationCodeAndWhatIsALanguageTag) {
  const struct {
    std::string text;
    bool dictation;
    bool tag;
  } cases[] = {
      {"en", true, true},         {"auto", true, true},          {"zh-Hant", true, true},      {"haw", true, true},
      {"", false, true},          {"EN-gb", false, true},        {"pt_BR", false, true},       {"sr-Latn-RS", false, true},
      {"EN", false, true},        {"e", false, false},           {"en-", false, false},        {"-en", false, false},
      {"en gb", false, false},    {std::string("en\0", 3), false, false}, {"\u202Een", false, false},
      {"zh-Hänt", false, false},  {"en-abcdefgh-abcdefgh-abcdefgh-abcdef", false, false},   {std::string(36, 'a'), false, false},
      {"toolongprimary", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_dictation_language(c.text), c.dictation) << c.text;
    EXPECT_EQ(is_language_tag(c.text), c.tag) << c.text;
  }
}

}  // namespace
}  // namespace vireth::commands

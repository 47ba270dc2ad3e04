// The dictation languages' own names, as the pages list them, each drawable by a font this
// desktop has (scripts/install-deps installs the fonts of the scripts the others lack): a name
// no font covers is drawn as boxes.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_fixtures.h"

namespace vireth {
namespace {

struct Language {
  std::string code, name, own;
};

// The "code|English name|own name" lines of the pages' language table.
std::vector<Language> language_table() {
  std::ifstream in(test_fixtures::source_dir() / "web" / "src" / "main" / "onboarding" / "languageList.ts");
  std::vector<Language> out;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.starts_with("const TABLE = `")) {
      inside = true;
      line = line.substr(15);
    }
    if (!inside) continue;
    const bool last = line.find('`') != std::string::npos;
    if (last) line = line.substr(0, line.find('`'));
    std::istringstream fields(line);
    Language l;
    if (std::getline(fields, l.code, '|') && std::getline(fields, l.name, '|') && std::getline(fields, l.own)) out.push_back(l);
    if (last) break;
  }
  return out;
}

// The code points of UTF-8 text.
std::vector<FcChar32> code_points(const std::string& text) {
  std::vector<FcChar32> out;
  const auto* bytes = reinterpret_cast<const FcChar8*>(text.data());
  int left = static_cast<int>(text.size());
  while (left > 0) {
    FcChar32 c = 0;
    const int used = FcUtf8ToUcs4(bytes, &c, left);
    if (used <= 0) break;
    out.push_back(c);
    bytes += used;
    left -= used;
  }
  return out;
}

// Whether one installed font has every letter of `text` (spaces and marks of punctuation aside).
bool one_font_draws(const std::string& text) {
  FcCharSet* wanted = FcCharSetCreate();
  for (const FcChar32 c : code_points(text))
    if (c > 0x40) FcCharSetAddChar(wanted, c);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* found = FcFontList(nullptr, pattern, fields);
  const bool drawn = found && found->nfont > 0;
  if (found) FcFontSetDestroy(found);
  FcObjectSetDestroy(fields);
  FcPatternDestroy(pattern);
  FcCharSetDestroy(wanted);
  return drawn;
}

TEST(LanguageNames, EveryOwnNameHasAFontThatDrawsIt) {
  ASSERT_TRUE(FcInit());
  const auto languages = language_table();
  ASSERT_GT(languages.size(), 100u) << "the language table was not read";
  for (const auto& l : languages) EXPECT_TRUE(one_font_draws(l.own)) << l.code << " (" << l.name << "): " << l.own;
}

}  // namespace
}  // namespace vireth

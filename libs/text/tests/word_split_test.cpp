// Tests of how the word-splitting lists cut one written word into the words a command parser
// needs: hyphenated imperatives with pronouns, elisions and Spanish enclitic pronouns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/fold.h"

namespace vireth::text {
namespace {

TEST(WordSplit, HyphensElisionsAndEnclitics) {
  struct Case {
    const char* word;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"rends-le", {"rends", "le"}},
      {"Rends-LE", {"rends", "le"}},
      {"peux-tu", {"peux", "tu"}},
      {"dis-moi", {"dis", "moi"}},
      {"porte-monnaie", {"porte-monnaie"}},
      {"l'orthographe", {"l'", "orthographe"}},
      {"qu'est-ce", {"qu'", "est", "ce"}},
      {"hazlo", {"haz", "lo"}},
      {"ponlos", {"pon", "los"}},
      {"pelo", {"pelo"}},
      {"lo", {"lo"}},
      {"convi\u00E9rtelo", {"convierte", "lo"}},
      {"a\u00F1\u00E1dele", {"anade", "le"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(token_texts(tokenise_words(c.word)), c.words) << c.word;
  }
}

TEST(WordSplit, SplitPiecesAreMarkedAsContinuations) {
  const std::vector<WordToken> hyphen = tokenise_words("rends-le");
  ASSERT_EQ(hyphen.size(), 2u);
  EXPECT_FALSE(hyphen[0].joined);
  EXPECT_TRUE(hyphen[1].joined);
  const std::vector<WordToken> enclitic = tokenise_words("hazlo");
  ASSERT_EQ(enclitic.size(), 2u);
  EXPECT_TRUE(enclitic[1].joined);
  // An elision is a word of its own, not a continuation.
  const std::vector<WordToken> elision = tokenise_words("l'ordre");
  ASSERT_EQ(elision.size(), 2u);
  EXPECT_FALSE(elision[1].joined);
}

}  // namespace
}  // namespace vireth::text

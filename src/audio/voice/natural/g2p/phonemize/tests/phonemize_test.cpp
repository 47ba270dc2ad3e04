// Grapheme-to-phoneme conversion over a small lexicon: spacing around marks, letter names, the
// function words, and the American and British vowel and consonant rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/voice/natural/g2p/phonemize/phonemize.h"

namespace vireth::voice {
namespace {

const PronunciationLexicon& speech_words() {
  static const auto lexicon = PronunciationLexicon::from_text(
      "the\tEc0\nto\tTn1\nof\tc1V\nand\tb1ND\nfor\tFd1R\nfrom\tFRc1M\nit\ti1T\nam\tb1M\n"
      "cat\tKb1T\ncar\tKa1R\nbath\tBb1U\nhot\tHa1T\nwater\tWd1Th0\nwater's\tWd1Th0Z\nbutton\tBc1Tc0N\n"
      "very\tVg1Rj0\nwant\tWa1NT\nbottle\tBa1Tc0L\nroses\tRk1Zi0Z\nfaded\tFo1Di0D\nhere\tHj1R\n"
      "party\tPa1RTj0\nbird\tBh1RD\nbirdie\tBh1RDj0\npower\tPe1h0\nfire\tFf1h0\nfair\tFg1R\n"
      "sure\tQm1R\ntour\tTn1R\nsee\tSj1\nsong\tSd1X\nabout\tc0Be1T\nteller\tTg1Lh0\nyoyo\tYk1Yk2\n"
      "weird\tWi1RD\nthose\tEk1Z\nthan\tEb1N\nthere\tEg1R\nunder\tc1NDh0\near\tj1R\natop\tc0Ta1P\n");
  return lexicon;
}

struct G2pCase {
  std::string text;
  std::string american;
  std::string british;
};

void expect_g2p(const std::vector<G2pCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(phonemize(c.text, false, &speech_words()), c.american) << c.text;
    EXPECT_EQ(phonemize(c.text, true, &speech_words()), c.british) << c.text << " (British)";
  }
}

TEST(Phonemize, JoinsWordsAndMarks) {
  const std::vector<G2pCase> cases = {
      {"", "", ""},
      {" \t  ", "", ""},
      {"?", "?", "?"},
      {"cat, car.", "kˈæt, kˈɑɹ.", "kˈat, kˈɑː."},
      {"Cat. Car.", "kˈæt. kˈɑɹ.", "kˈat. kˈɑː."},
      {"the (cat) sat", "ðə (kˈæt) sˈæt", "ðə (kˈat) sˈat"},
      {"see \u201Ccat\u201D", "sˈi \u201Ckˈæt\u201D", "sˈiː \u201Ckˈat\u201D"},
      {"\"cat\" \"car\"", "\" kˈæt\" \" kˈɑɹ\"", "\" kˈat\" \" kˈɑː\""},
      {"cat \u2014 car\u2026", "kˈæt\u2014 kˈɑɹ\u2026", "kˈat\u2014 kˈɑː\u2026"},
      {"The FBI", "ðə ˈɛf bˈi ˈI", "ðə ˈɛf bˈi ˈI"},
      {"The XYZ", "ðə ˈɛks wˈI zˈi", "ðə ˈɛks wˈI zˈɛd"},
      {"The OR", "ðə ˈO ˈɑɹ", "ðə ˈQ ˈɑː"},
      {"at 5 a.m.", "æt fˈIv ˈA ˈɛm", "at fˈIv ˈA ˈɛm"},
      {"\u00C9COLE ok", "sˈi ˈO ˈɛl ˈi ˌOkˈA", "sˈi ˈQ ˈɛl ˈi ˌQkˈA"},
  };
  expect_g2p(cases);
}

TEST(Phonemize, FunctionWordsAreReduced) {
  const std::vector<G2pCase> cases = {
      {"to", "tə", "tə"},
      {"of", "əv", "əv"},
      {"and", "ənd", "ənd"},
      {"for", "fəɹ", "fə"},
      {"from", "fɹəm", "fɹəm"},
      {"the", "ðə", "ðə"},
      {"it", "ɪt", "ɪt"},
      {"those", "ðOz", "ðQz"},
      {"than", "ðæn", "ðan"},
      {"there", "ðɛɹ", "ðɛː"},
      {"under", "ˈʌndəɹ", "ˈʌndə"},
  };
  expect_g2p(cases);
}

TEST(Phonemize, AccentRules) {
  const std::vector<G2pCase> cases = {
      {"water", "wˈɔɾəɹ", "wˈɔːtə"},
      {"water's", "wˈɔɾəɹz", "wˈɔːtəz"},
      {"button", "bˈʌtᵊn", "bˈʌtən"},
      {"bottle", "bˈɑɾᵊl", "bˈɒtəl"},
      {"roses", "ɹˈOzᵻz", "ɹˈQzɪz"},
      {"faded", "fˈAdᵻd", "fˈAdɪd"},
      {"bath", "bˈæθ", "bˈɑːθ"},
      {"cat", "kˈæt", "kˈat"},
      {"hot", "hˈɑt", "hˈɒt"},
      {"want", "wˈɑnt", "wˈɒnt"},
      {"car", "kˈɑɹ", "kˈɑː"},
      {"very", "vˈɛɹi", "vˈɛɹi"},
      {"here", "hˈiɹ", "hˈɪə"},
      {"fair", "fˈɛɹ", "fˈɛː"},
      {"sure", "ʃˈʊɹ", "ʃˈʊə"},
      {"tour", "tˈuɹ", "tˈʊə"},
      {"weird", "wˈɪɹd", "wˈɪəd"},
      {"party", "pˈɑɹɾi", "pˈɑːti"},
      {"bird", "bˈɜɹd", "bˈɜːd"},
      {"birdie", "bˈɜɹdi", "bˈɜːdi"},
      {"power", "pˈWəɹ", "pˈWə"},
      {"fire", "fˈIəɹ", "fˈIə"},
      {"see", "sˈi", "sˈiː"},
      {"song", "sˈɔŋ", "sˈɔːŋ"},
      {"about", "əbˈWt", "əbˈWt"},
      {"teller", "tˈɛləɹ", "tˈɛlə"},
      {"yoyo", "jˈOjˌO", "jˈQjˌQ"},
      {"kobo", "kˈObO", "kˈQbQ"},
      {"ear", "ˈiɹ", "ˈɪə"},
      {"atop", "ətˈɑp", "ətˈɒp"},
  };
  expect_g2p(cases);
}

TEST(Phonemize, CodesToSymbolsEdgeCodes) {
  // A and I are no consonants; a vowel letter after "o" gives only its stress mark.
  EXPECT_EQ(codes_to_symbols(*parse_phoneme_code("AKp1I"), "x", false, false), "kˈ");
  EXPECT_EQ(codes_to_symbols(*parse_phoneme_code("Kb1T"), "cat", false, true), "kæt");
  // ER swallows a following R in both accents.
  EXPECT_EQ(codes_to_symbols(*parse_phoneme_code("Bh1RD"), "bird", false, false), "bˈɜɹd");
  EXPECT_EQ(codes_to_symbols(*parse_phoneme_code("Bh1Rj0"), "x", true, false), "bˈɜːi");
  // Flapped T after R after a vowel, but not before an unstressed vowel's stress 2 or at the start.
  EXPECT_EQ(codes_to_symbols(*parse_phoneme_code("Pa1RTj0"), "party", false, false), "pˈɑɹɾi");
  EXPECT_EQ(codes_to_symbols(*parse_phoneme_code("Pa1Tj2"), "x", false, false), "pˈɑtˌi");
  EXPECT_EQ(codes_to_symbols(*parse_phoneme_code("Tj0"), "x", false, false), "ti");
  EXPECT_EQ(letter_name('w', false), "dˈʌbᵊljˌu");
  EXPECT_EQ(letter_name('1', false), "");
  EXPECT_EQ(FUNCTION_WORDS.size(), 60u);
  EXPECT_EQ(FUNCTION_WORDS.back(), "those");
  EXPECT_EQ(BROAD_A_WORDS.size(), 38u);
  EXPECT_EQ(BROAD_A_WORDS.back(), "banana");
}

}  // namespace
}  // namespace vireth::voice

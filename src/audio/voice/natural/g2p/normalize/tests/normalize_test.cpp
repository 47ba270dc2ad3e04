// Speech normalisation: the tokens of currency amounts, numbers, times, ordinals, years, units,
// abbreviations, acronyms and symbols, as the probe prints them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/voice/natural/g2p/normalize/normalize.h"
#include "audio/voice/natural/g2p/normalize/speech_tables.h"
#include "audio/voice/probe/voice_probe.h"

namespace vireth::voice {
namespace {

// The tokens in one line: words as they are, letters as <FBI>, marks as [,].
std::string probe_tokens(const std::string& text) {
  const auto result = probe::run_probe("normalize", text, {});
  EXPECT_TRUE(result) << result.error();
  if (!result) return {};
  std::string out;
  for (const auto& token : *result) {
    if (!out.empty()) out += ' ';
    const std::string kind = token["kind"];
    const std::string word = token["text"];
    if (kind == "Letters")
      out += "<" + word + ">";
    else if (kind == "Punct")
      out += "[" + word + "]";
    else
      out += word;
  }
  return out;
}

struct NormalizeCase {
  std::string input;
  std::string tokens;
};

void expect_tokens(const std::vector<NormalizeCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(probe_tokens(c.input), c.tokens) << c.input;
}

TEST(SpeechNormalize, RewritesAndSymbols) {
  expect_tokens({
      {"e.g. apples", "for example [,] apples"},
      {"E.g. apples", "e [.] g [.] apples"},
      {"i.e. pears", "that is [,] pears"},
      {"a - b", "a [\u2014] b"},
      {"a--b", "a [\u2014] b"},
      {"so...", "so [\u2026]"},
      {"well-known", "well known"},
      {"-5", "[,] five"},
      {"FBI-5 ok", "<FBI> [,] five ok"},
      {"ok-5", "ok five"},
      {"it\u2019s", "it's"},
      {"x = y & z + w @ #1 %", "x equals y and z plus w at number one percent"},
      {"(\u201Cquoted\u201D) \"q\"!?;:", "[(] [\u201C] quoted [\u201D] [)] [\"] q [\"] [!] [?] [;] [:]"},
      {"a\nb", "a [.] b"},
      {"a/b*c_d~e|f<g>h[i]^j`k{l}m\\n\u2013o", "a b c d e f g h i j k l m n o"},
      {"$ alone", "alone"},
      {"", ""},
  });
}

TEST(SpeechNormalize, CurrencyAmounts) {
  expect_tokens({
      {"$5.50", "five dollars and fifty cents"},
      {"$1.01", "one dollar and one cent"},
      {"\u00A31.01", "one pound and one pence"},
      {"$5.00", "five dollars"},
      {"$5.999", "five dollars and ninety nine cents"},
      {"\u20AC0.5", "zero euros and fifty cents"},
      {"\u20AC1", "one euro"},
      {"\u00A5100", "one hundred yen"},
      {"\u20A62.5", "two naira and fifty kobo"},
      {"$2.5bn", "two point five billion dollars"},
      {"$10k", "ten thousand dollars"},
      {"$1M", "one million dollars"},
      {"$3million", "three million dollars"},
      {"$3 million", "three dollars million"},
      {"$5kg", "five dollars kg"},
      {"$1,250.75", "one thousand two hundred and fifty dollars and seventy five cents"},
      {"$1.", "one dollar [.]"},
      {"$99999999999999999999", "zero dollars"},
  });
}

TEST(SpeechNormalize, NumbersTimesOrdinalsAndUnits) {
  expect_tokens({
      {"1,000,000", "one million"},
      {"1000000", "one zero zero zero zero zero zero"},
      {"007", "zero zero seven"},
      {"0", "zero"},
      {"1005", "one thousand and five"},
      {"1984", "nineteen eighty four"},
      {"1900", "nineteen hundred"},
      {"1905", "nineteen oh five"},
      {"2005", "two thousand and five"},
      {"2010", "twenty ten"},
      {"2100", "two thousand one hundred"},
      {"1099", "one thousand and ninety nine"},
      {"1,984", "one thousand nine hundred and eighty four"},
      {"3.14", "three point one four"},
      {"3.", "three [.]"},
      {"3:00", "three o'clock"},
      {"3:05", "three oh five"},
      {"3:00pm", "three <P> <M>"},
      {"10:30am", "ten thirty <A> <M>"},
      {"10:30:15", "ten o'clock"},
      {"21st", "twenty first"},
      {"2st", "second"},
      {"12th", "twelfth"},
      {"20th", "twentieth"},
      {"100th", "one hundredth"},
      {"4th", "fourth"},
      {"50%", "fifty percent"},
      {"3.5%", "three point five percent"},
      {"5km", "five kilometres"},
      {"1km", "one kilometres"},
      {"5 km", "five km"},
      {"5k", "five thousand"},
      {"2GB", "two gigabytes"},
      {"7xyz", "seven xyz"},
      {"99999999999999999999", "nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine"},
  });
}

TEST(SpeechNormalize, WordsAbbreviationsAndAcronyms) {
  expect_tokens({
      {"Dr. Smith", "doctor smith"},
      {"Dr Smith", "doctor smith"},
      {"Prof Smith", "prof smith"},
      {"Prof. Smith", "professor smith"},
      {"Prof 5", "professor five"},
      {"No. 5", "number five"},
      {"no 5", "number five"},
      {"No. way", "no [.] way"},
      {"no way", "no way"},
      {"etc.", "et cetera"},
      {"etc", "et cetera"},
      {"5 a.m.", "five <A> <M>"},
      {"at 6 P.M. sharp", "at six <P> <M> sharp"},
      {"The FBI came", "the <FBI> came"},
      {"The NASA team", "the nasa team"},
      {"The ABCDEF code", "the abcdef code"},
      {"THE FBI CAME", "the fbi came"},
      {"I", "i"},
      {"\u00C9COLE and more", "<\u00C9COLE> and more"},
      {"don't 'quote'", "don't quote"},
      {"Dr.", "doctor"},
  });
}

TEST(SpeechNormalize, LargeValuesReadDigitByDigit) {
  const std::string digits17 = "one two three four five six seven eight nine zero one two three four five six seven";
  expect_tokens({
      {"12,345,678,901,234,567", digits17},
      {"9999999999999999th", "nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine ninth"},
      {"1,999,999,999,999,999",
       "nineteen hundred and ninety nine trillion nine hundred and ninety nine billion nine hundred and "
       "ninety nine million nine hundred and ninety nine thousand nine hundred and ninety nine"},
      {"$2,000,000,000,000,000", "two zero zero zero zero zero zero zero zero zero zero zero zero zero zero zero dollars"},
  });
  EXPECT_EQ(number_to_words(1'999'999'999'999'999ULL).front(), "nineteen");
  EXPECT_EQ(number_to_words(1'999'999'999'999'999ULL)[1], "hundred");
  EXPECT_EQ(number_to_words(2'000'000'000'000'000ULL).size(), 16u);
  EXPECT_EQ(number_to_words(UINT64_MAX).size(), 20u);
  EXPECT_EQ(number_to_words(1'000'000'000'001ULL), (std::vector<std::string>{"one", "trillion", "and", "one"}));
}

TEST(SpeechNormalize, HelpersAndTokens) {
  std::vector<std::string> words;
  hundreds_to_words(1234, words);
  EXPECT_EQ(words, (std::vector<std::string>{"twelve", "hundred", "and", "thirty", "four"}));
  EXPECT_EQ(digits_to_words("4a2"), (std::vector<std::string>{"four", "two"}));
  std::vector<SpeechToken> tokens;
  words_to_tokens({"A", "a", "AM", "\u00C9"}, tokens);
  EXPECT_EQ(tokens, (std::vector<SpeechToken>{{SpeechTokenKind::Letters, "A"},
                                              {SpeechTokenKind::Word, "a"},
                                              {SpeechTokenKind::Word, "AM"},
                                              {SpeechTokenKind::Word, "\u00C9"}}));
}

TEST(SpeechTables, HoldTheirListedEntries) {
  EXPECT_EQ(ONES_WORDS[19], "nineteen");
  EXPECT_EQ(TENS_WORDS[2], "twenty");
  EXPECT_EQ(TENS_WORDS[9], "ninety");
  EXPECT_EQ(CURRENCIES.size(), 5u);
  EXPECT_EQ(CURRENCIES[1].sub_unit, "pence");
  EXPECT_EQ(MAGNITUDE_SUFFIXES.size(), 6u);
  EXPECT_EQ(MAGNITUDE_SUFFIXES[0].suffix, "bn");
  EXPECT_EQ(MAGNITUDE_SUFFIXES[5].suffix, "thousand");
  EXPECT_EQ(UNIT_SUFFIXES.size(), 13u);
  EXPECT_EQ(UNIT_SUFFIXES[10].words, "milliseconds");
  EXPECT_EQ(SPEECH_ABBREVIATIONS.size(), 13u);
  std::size_t always = 0;
  for (const auto& a : SPEECH_ABBREVIATIONS) always += a.without_stop == WithoutStop::Always;
  EXPECT_EQ(always, 6u);
  EXPECT_EQ(SPEECH_ABBREVIATIONS[5].expansion, "et cetera");
  EXPECT_EQ(ACRONYM_EXCEPTIONS.size(), 12u);
  EXPECT_EQ(ACRONYM_EXCEPTIONS.back(), "nepa");
  EXPECT_EQ(ORDINAL_ENDINGS.size(), 7u);
  EXPECT_EQ(ORDINAL_ENDINGS[6].ordinal, "twelfth");
  EXPECT_EQ(SPEECH_SYMBOLS.size(), 20u);
}

}  // namespace
}  // namespace vireth::voice

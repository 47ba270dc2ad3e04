// Tests of spoken numbers as digits: the conversions, the words that stay words, the tokens and
// the grouping of thousands.
#include <gtest/gtest.h>

#include "transcription/number_format/number_words.h"
#include "transcription/number_format/spoken_numbers.h"
#include "text/utf8_chars.h"

namespace vireth::number_format {
namespace {

TEST(SpokenNumbers, ConvertsOrKeepsWords) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"twenty percent", "20%"},
      {"twenty per cent", "20%"},
      {"five percent", "5%"},
      {"twenty dollars", "$20"},
      {"five dollars", "$5"},
      {"five thousand euros", "€5,000"},
      {"five million dollars", "$5 million"},
      {"it cost five million US dollars", "it cost 5 million US dollars"},
      {"fifteen hundred naira", "₦1,500"},
      {"twenty rupees", "20 rupees"},
      {"five rupees", "five rupees"},
      {"twenty US dollars", "20 US dollars"},
      {"twenty Hong Kong dollars", "20 Hong Kong dollars"},
      {"five million", "5 million"},
      {"twenty million", "20 million"},
      {"millions of people", "millions of people"},
      {"twelve thousand", "12,000"},
      {"fifteen hundred", "1500"},
      {"a hundred people", "a hundred people"},
      {"one hundred and five people", "105 people"},
      {"one hundred and people", "100 and people"},
      {"two hundred thousand", "200,000"},
      {"three point one four", "3.14"},
      {"zero point five", "0.5"},
      {"three point people", "three point people"},
      {"five apples", "five apples"},
      {"twenty five apples", "25 apples"},
      {"twenty-five apples", "25 apples"},
      {"one two three", "one two three"},
      {"twenty twenty", "twenty twenty"},
      {"twenty, five", "20, five"},
      {"room 12 twenty", "room 12 twenty"},
      {"the twenty second", "the 22nd"},
      {"twenty second", "twenty second"},
      {"the first", "the first"},
      {"the ninth", "the ninth"},
      {"the tenth", "the 10th"},
      {"the eleventh", "the 11th"},
      {"the twentieth", "the 20th"},
      {"the twenty-first of May", "the 21st of May"},
      {"the one hundred first", "the 101st"},
      {"two o five", "205"},
      {"o five", "o five"},
      {"Big O notation", "Big O notation"},
      {"nineteen o five", "1905"},
      {"wait a second", "wait a second"},
      {"no numbers here, just words.", "no numbers here, just words."},
      {"", ""},
      {"Über zwanzig Grad – « twenty » ", "Über zwanzig Grad – « 20 » "},
  };
  for (const auto& c : cases) EXPECT_EQ(format_numbers_as_digits(c.in), c.out) << c.in;
}

TEST(SpokenNumbers, TokensGiveTheTextBack) {
  const std::string_view text = "Rock'n'roll, twenty-one o'clock — «ünd» 12";
  const auto tokens = number_tokens(text);
  std::string joined;
  for (const auto& t : tokens) joined += t.text;
  EXPECT_EQ(joined, text);
  ASSERT_GE(tokens.size(), 5u);
  EXPECT_EQ(tokens[0].text, "Rock'n'roll");
  EXPECT_EQ(tokens[2].text, "twenty-one");
  EXPECT_EQ(tokens[4].text, "o'clock");
}

TEST(SpokenNumbers, NotANumberPart) {
  const auto flags = [](std::string_view text) {
    std::string out;
    for (const auto& t : number_tokens(text)) {
      if (!text::is_blank(t.text)) out += t.not_a_number_part ? 'x' : '.';
    }
    return out;
  };
  EXPECT_EQ(flags("two o five"), "...");
  EXPECT_EQ(flags("Big O"), ".x");
  EXPECT_EQ(flags("o"), "x");
  EXPECT_EQ(flags("dollars thousands million twos"), "xxxx");
}

TEST(GroupThousands, LeadingDigitsOnly) {
  EXPECT_EQ(group_thousands("1234567", 4), "1,234,567");
  EXPECT_EQ(group_thousands("1500", 5), "1500");
  EXPECT_EQ(group_thousands("1500", 4), "1,500");
  EXPECT_EQ(group_thousands("12000.25", 5), "12,000.25");
  EXPECT_EQ(group_thousands("1000th", 4), "1,000th");
  EXPECT_EQ(group_thousands("", 1), "");
}

TEST(NumberWordParser, Outcomes) {
  NumberWordParser p;
  EXPECT_EQ(p.offer("one", 0), Offer::Accepted);
  EXPECT_EQ(p.offer("hundred", 2), Offer::Accepted);
  EXPECT_EQ(p.offer("and", 4), Offer::Pending);
  EXPECT_EQ(p.offer("and", 6), Offer::Rejected);
  EXPECT_EQ(p.offer("twenty-first", 6), Offer::Accepted);
  EXPECT_EQ(p.offer("two", 8), Offer::Rejected);
  const auto run = p.close();
  ASSERT_TRUE(run);
  EXPECT_EQ(*run, (NumberRun{0, 7, "121st", 121, true}));
  EXPECT_FALSE(p.close());
  EXPECT_EQ(single_digit_word("zero"), std::nullopt);
  EXPECT_EQ(single_digit_word("nine"), 9);
}

}  // namespace
}  // namespace vireth::number_format

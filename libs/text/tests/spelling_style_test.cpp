// Tests of British and American spelling and of the locked spans it keeps.
#include "text/locked_spans.h"
#include "text/spelling_style.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"


namespace vireth::text {
namespace {

struct SpellingStyleCase {
  std::string input;
  bool american;
  std::string expected;
};

TEST(SpellingStyle, Conversions) {
  const std::vector<SpellingStyleCase> cases = {
      {"The color of the center", false, "The colour of the centre"},
      {"I organised the catalogue", true, "I organized the catalog"},
      {"We met at Centre Point. Colour me surprised", true, "We met at Centre Point. Color me surprised"},
      {"COLOR", false, "COLOUR"},
      {"- Color", false, "- Colour"},
      {"program", false, "program"},
      {"programme", true, "program"},
      {"#colour colour_scheme colour.css colour2 my/colour", true, "#colour colour_scheme colour.css colour2 my/colour"},
      {"see https://example.com/color?x=1 for color", false, "see https://example.com/color?x=1 for colour"},
      {"mail color@example.com about the color", false, "mail color@example.com about the colour"},
      {"\"Colour\" it. (Analyse) it, \"Analyse\"", true, "\"Color\" it. (Analyze) it, \"Analyse\""},
      {"they travelled 5 miles, then travelled back.", true, "they traveled 5 miles, then traveled back."},
      {"the colour [[1]] stays", true, "the color [[1]] stays"},  // form 1 is used
      {"x [[1]] {{1}} \u27E61\u27E7 #1# colour", true, "x [[1]] {{1}} \u27E61\u27E7 #1# colour"},
      {"", true, ""},
  };
  for (const SpellingStyleCase& c : cases)
    EXPECT_EQ(apply_spelling_style(c.input, c.american), c.expected) << c.input << " american=" << c.american;
}

TEST(SpellingStyle, Tables) {
  const SpellingTables& t = spelling_style_tables();
  // 1,910 + 35 + 115 + 76 + 184 + 113 pairs both ways (no key repeats) and 19 one-way pairs.
  EXPECT_EQ(t.american_to_british.size(), 2433u);
  EXPECT_EQ(t.british_to_american.size(), 2452u);
  EXPECT_EQ(t.british_to_american.at("organisations"), "organizations");
  EXPECT_EQ(t.british_to_american.at("paralysers"), "paralyzers");
  EXPECT_EQ(t.british_to_american.at("neighbourliness"), "neighborliness");
  EXPECT_EQ(t.american_to_british.at("centered"), "centred");
  EXPECT_EQ(t.american_to_british.at("relabelers"), "relabellers");
  EXPECT_EQ(t.american_to_british.at("mustaches"), "moustaches");
  EXPECT_EQ(t.british_to_american.at("yoghurt"), "yogurt");
  EXPECT_FALSE(t.american_to_british.contains("yogurt"));
}

TEST(SpellingStyle, LooksEnglish) {
  EXPECT_FALSE(looks_english("1234 !!"));
  EXPECT_FALSE(looks_english("Привет, как дела?"));
  EXPECT_TRUE(looks_english("Thanks!"));
  EXPECT_TRUE(looks_english("Colour"));
  EXPECT_FALSE(looks_english("Bonjour"));
  EXPECT_FALSE(looks_english("Ceci est une phrase qui ne parle pas du tout anglais ici"));
  EXPECT_TRUE(looks_english("This is a sentence that is written in plain English words"));
  EXPECT_EQ(style_words("Don\u2019t stop"), (std::vector<std::string>{"don't", "stop"}));
}

TEST(SpellingStyle, LockedSpans) {
  const LockedText l = collect_locked_spans("at 10:30 see www.x.org, a2 then 5.", PlaceholderStyle::DoubleBrackets);
  EXPECT_EQ(l.text, "at 10:30 see [[1]], a2 then 5.");
  ASSERT_EQ(l.locks.size(), 1u);
  EXPECT_EQ(l.locks[0].value, "www.x.org");
  EXPECT_EQ(collect_locked_spans("n colour.txt", PlaceholderStyle::Hashes).text, "n #1#");
}

TEST(SpellingStyle, SameResultsFromEightThreads) {
  const std::string input = "The color of the center, I organised the catalogue.";
  expect_same_from_eight_threads([&] { return apply_spelling_style(input, false); }, 100);
}

}  // namespace
}  // namespace vireth::text

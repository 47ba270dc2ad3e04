// The answer texts: gloss helpers, tidying, hedges and disclaimers, and the dated lead-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/ask/answer_tidy.h"
#include "text/ask/dated_answer.h"
#include "text/ask/gloss.h"
#include "text/ask/hedges.h"

namespace vireth::text::ask {
namespace {

TEST(Gloss, SplitGloss) {
  const GlossParts plain = split_gloss("feeling great joy");
  EXPECT_EQ(plain.definition, "feeling great joy");
  EXPECT_TRUE(plain.examples.empty());
  const GlossParts two = split_gloss("a happy event; \"the party was a joyous occasion\"; \"we celebrated\"; \"  \"");
  EXPECT_EQ(two.definition, "a happy event");
  EXPECT_EQ(two.examples, (std::vector<std::string>{"the party was a joyous occasion", "we celebrated"}));
  EXPECT_EQ(split_gloss("").definition, "");
}

TEST(Gloss, ExampleUsesTerm) {
  struct Case {
    std::string example;
    std::string term;
    bool uses;
  };
  const Case cases[] = {
      {"She broke her leg on stage", "break a leg", true},
      {"Good luck tonight", "break a leg", false},
      {"He runs every day", "running", true},
      {"He swam", "swimming", false},
      {"Understanding it", "understand", true},  // the start covers the whole shorter word
      {"I understood it", "understand", false},  // 7 of 10 characters in common: under three quarters
      {"Anything at all", "for the", true},
      {"My mother's house", "mother", true},
      {"Sie l\u00E4uft", "L\u00C4UFT", true},
  };
  for (const auto& c : cases) EXPECT_EQ(example_uses_term(c.example, c.term), c.uses) << c.example << " / " << c.term;
}

TEST(Gloss, EndsWithSentenceMark) {
  for (const auto* text : {"Done.", "He said \"yes.\"", "A list:", "Really?**  ", "(so,)"}) EXPECT_TRUE(ends_with_sentence_mark(text)) << text;
  for (const auto* text : {"Done", "\"\"", "", "Mark\u201D"}) EXPECT_FALSE(ends_with_sentence_mark(text)) << text;
}

TEST(AnswerTidy, HeadingsAndBrokenLines) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"**Summary:** the main point", "**Summary**\nthe main point"},
      {"  **Summary** \u2014 paris is big  ", "**Summary**\nParis is big"},
      {"**Good to know**:\n", "**Good to know**"},
      {"**summary** x\n### Summary", "**summary** x\n### Summary"},
      {"It was late\n,\nthen", "It was late,\nthen"},
      {"Who am\nI", "Who am\nI"},
      {"The value of\nx\n*\ndone", "The value of x\ndone"},
      {"Really\n\n?", "Really?"},
      {"Done.\n?", "Done."},
      {"Done.\n. and more", "Done. And more"},
      {"**Steps**\n, next", "**Steps**\nNext"},  // a heading line takes no fragment
      {"```\n,\n\nx\n```", "```\n,\n\nx\n```"},
      {"ab\r\ncd\n", "ab\ncd"},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy_answer_markdown(c.in), c.out) << c.in;
}

TEST(AnswerTidy, MathsAndLatex) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"$x^2 + y^2 = z^2$", "x\u00B2 + y\u00B2 = z\u00B2"},
      {"$50$", "$50$"},
      {"\\$20", "$20"},
      {"It costs $5 and $10 now", "It costs $5 and $10 now"},
      {"$x\n= 2$", "$x\n= 2$"},  // split across lines
      {"$" + std::string(130, 'x') + "$", "$" + std::string(130, 'x') + "$"},
      {"\\frac{a+b}{c}", "a+b/c"},
      {"area m^2", "area m^2"},
      {"\\text{\\textbf{x}}", "x"},
      {"3 \\times 4 = 12\nkeep ^2 here", "3 \u00D7 4 = 12\nkeep ^2 here"},
      {"\\left( \\frac{1}{2} \\right) \\cdot 4", "( 1/2 ) \u00B7 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy_answer_markdown(c.in), c.out) << c.in;
}

TEST(Hedges, AccessDisclaimers) {
  EXPECT_EQ(strip_access_disclaimers("I don't have access to live data. The capital of France is Paris."),
            "The capital of France is Paris.");
  EXPECT_EQ(strip_access_disclaimers("I can't check that right now, but try the station board"), "");
  EXPECT_EQ(strip_access_disclaimers("  As an AI, I can't browse.\nPlease check the site. It opens at 9."),
            "It opens at 9.");
  EXPECT_EQ(strip_access_disclaimers("  Paris."), "Paris.");
}

TEST(Hedges, AdviceDisclaimer) {
  EXPECT_TRUE(has_advice_disclaimer("Please consult your doctor for advice."));
  EXPECT_FALSE(has_advice_disclaimer("See a doctor immediately if the pain gets worse."));
  EXPECT_TRUE(has_advice_disclaimer("This is not medical advice."));
  EXPECT_FALSE(has_advice_disclaimer("Drink water."));
}

TEST(Hedges, HedgeSentences) {
  const auto hedged = strip_hedge_sentences("Paris is the capital. I'm not sure about the population.", false);
  EXPECT_EQ(hedged.text, "Paris is the capital.");
  EXPECT_TRUE(hedged.hedged);
  const auto advice = strip_hedge_sentences("Rest well. This is not medical advice.", true);
  EXPECT_EQ(advice.text, "Rest well.");
  EXPECT_FALSE(advice.hedged);
  EXPECT_EQ(strip_hedge_sentences("Rest well. This is not medical advice.", false).text,
            "Rest well. This is not medical advice.");
  EXPECT_EQ(strip_hedge_sentences("Items:\n- I'm not sure.\n3.\n  - keep me", false).text, "Items:\n  - keep me");
  EXPECT_EQ(strip_hedge_sentences("**Answer**\nYes.\n\n**Good to know**\nI am not certain of this.\n\n\n**Summary**\nEnd.",
                                  false).text,
            "**Answer**\nYes.\n\n**Summary**\nEnd.");
  EXPECT_EQ(strip_hedge_sentences("**Steps**\n**Summary**\nText\n**Good to know:**\n\n", false).text,
            "**Summary**\nText");  // sections left empty go
}

TEST(Hedges, UnsureAnswerText) {
  EXPECT_EQ(unsure_answer_text("Bread costs about 2 euros. It's worth checking.", std::string("Here is what I found:"),
                               std::string("Prices change often.")),
            "Here is what I found:\n\nBread costs about 2 euros.\n\n*Prices change often.*");
  EXPECT_EQ(unsure_answer_text(" Fine. ", std::string("  "), std::nullopt), "\n\nFine.");
  EXPECT_EQ(unsure_answer_text("Fine. Not legal advice.", std::nullopt, std::nullopt), "Fine. Not legal advice.");
}

TEST(DatedAnswer, ChangingTopics) {
  EXPECT_TRUE(mentions_changing_topic("What's the weather like?"));
  EXPECT_TRUE(mentions_changing_topic("Who is the current CEO of Apple?"));
  EXPECT_FALSE(mentions_changing_topic("Who was the first president of the US?"));
  EXPECT_TRUE(mentions_changing_topic("is it busy today?"));
  EXPECT_FALSE(mentions_changing_topic("is it busy today"));
}

TEST(DatedAnswer, DateCaveat) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"The price of bitcoin is about $60,000. It changes often.\nSecond line",
       "As of my last update, the price of bitcoin was about $60,000. It changes often.\nSecond line"},
      {"The current president is X.", "As of my last update, the president was X."},
      {"**The champions are Spain.** Great team.", "**As of my last update, the champions were Spain.** Great team."},
      {"It depends on the shop.", "It depends on the shop."},
      {"Which city? Tell me.", "Which city? Tell me."},
      {"As of 2023, it is X.", "As of 2023, it is X."},
      {"The main prices are:", "The main prices are:"},
      {"Visit the site for prices.", "Visit the site for prices."},
      {"**Check** the board.", "**Check** the board."},
      {"Paris.", "As of my last update: Paris."},
      {"Two euros.", "As of my last update: Two euros."},
      {"The sequel has not been released.", "As of my last update, the sequel had not been released yet; it may be out now."},
      {"It is what it is.", "As of my last update, it was what it is."},
      {"Prices are currently high.", "As of my last update, prices were high."},
      {"   \nrest", "   \nrest"},
  };
  for (const auto& c : cases) EXPECT_EQ(date_caveat(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vireth::text::ask

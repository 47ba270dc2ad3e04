// Tests of the sentence spans, the self-correction openers, the rebuilt paragraphs and the line
// breaks put back into an editor output.
#include <gtest/gtest.h>

#include "dictation/paragraphs/paragraphs.h"

namespace vireth::paragraphs {
namespace {

std::vector<std::string> sentence_texts(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& s : split_sentences(text)) out.emplace_back(text.substr(s.start, s.end - s.start));
  return out;
}

TEST(SplitSentences, Spans) {
  using V = std::vector<std::string>;
  EXPECT_EQ(sentence_texts("One. Two three. Four?"), (V{"One.", "Two three.", "Four?"}));
  EXPECT_EQ(sentence_texts("Pi is 3.14 today."), (V{"Pi is 3.14 today."}));
  EXPECT_EQ(sentence_texts("Use e.g. this, e.g.x too"), (V{"Use e.g.", "this, e.g.x too"}));
  EXPECT_EQ(sentence_texts("  No final mark here \n "), (V{"No final mark here"}));
  EXPECT_EQ(sentence_texts("Ça va?\u00a0Oui!\u3000Très bien."), (V{"Ça va?", "Oui!", "Très bien."}));
  EXPECT_EQ(sentence_texts(" \t "), V{});
  EXPECT_EQ(split_sentences("One. Two")[1], (SentenceSpan{5, 8}));
}

TEST(ParagraphBreaks, DropsSelfCorrectionsAndOutOfRange) {
  const std::string text =
      "We meet on Monday. Sorry, I meant Tuesday. No, the other one. Now the budget. Ok. Oh, right.";
  const auto spans = split_sentences(text);
  ASSERT_EQ(spans.size(), 6u);
  const std::vector<std::size_t> proposed = {1, 2, 3, 6, 4, 5, 3};
  BreakWalker walker(proposed, spans, text);
  std::vector<std::size_t> accepted;
  while (const auto b = walker.next_paragraph_break()) accepted.push_back(*b);
  EXPECT_EQ(accepted, (std::vector<std::size_t>{3, 4, 3}));
  EXPECT_FALSE(opens_with_self_correction("No"));
  EXPECT_TRUE(opens_with_self_correction("  WAIT, what"));
  EXPECT_TRUE(opens_with_self_correction("Actually it is"));
}

TEST(JoinParagraphs, BlankLinesAtBreaks) {
  const std::string text = "  One. Two three.   Four?  ";
  const auto spans = split_sentences(text);
  EXPECT_EQ(join_paragraphs(text, spans, {2}), "  One. Two three.\n\nFour?  ");
  EXPECT_EQ(join_paragraphs(text, spans, {}), text);
  EXPECT_EQ(join_paragraphs(text, spans, {0, 1}), "  One.\n\nTwo three.   Four?  ");
  EXPECT_EQ(join_paragraphs("   ", split_sentences("   "), {1}), "   ");
}

TEST(RestoreLineBreaks, PutsTheDictationsBreaksBack) {
  const struct {
    const char* input;
    const char* output;
    std::optional<std::string> want;
  } cases[] = {
      {"This is the first line.\n\nThis is the second line.", "This is the first line. This is the second line.",
       "This is the first line.\n\nThis is the second line."},
      {"buy milk.\nbuy bread. and eggs.", "Buy milk. Buy bread. And eggs.", "Buy milk.\nBuy bread. And eggs."},
      {"Dear Sam.\n\n", "Dear Sam.", "Dear Sam.\n\n"},
      {"\nHello there.", "Hello there.", "\nHello there."},
      // The editor merged or split sentences: there is no place to put the break.
      {"One thing.\n\nAnother thing.", "One thing and another thing.", std::nullopt},
      {"One.\nTwo.", "One. Two. Three.", std::nullopt},
      // A line feed inside a sentence of the dictation.
      {"Dear Sam\n\nThanks.", "Dear Sam, thanks.", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(restore_line_breaks(c.input, c.output), c.want) << c.input;
}

}  // namespace
}  // namespace vireth::paragraphs

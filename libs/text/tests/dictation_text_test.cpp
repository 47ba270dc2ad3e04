// Tests of the dictation text model: words, gap classes, sentences and piece rendering.
#include "text/dictation_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireth::text {
namespace {

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  const DictationModel model(text);
  for (const DictationWord& w : model.words()) out.push_back(w.text);
  return out;
}

std::size_t sentence_count(const std::string& text) {
  return DictationModel(text).sentences().size();
}

TEST(DictationText, Words) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"don't", {"don't"}},
      {"twenty-five", {"twenty-five"}},
      {"rock\u2010n\u2010roll", {"rock-n-roll"}},
      {"it\u2019s", {"it's"}},
      {"it\u2018s", {"it", "s"}},
      {"rock - roll", {"rock", "roll"}},
      {"3.5 and 1,000", {"3.5", "and", "1,000"}},
      {"a.b 1,a", {"a", "b", "1", "a"}},
      {"Caf\u00E9 \u00DCber", {"caf\u00E9", "\u00FCber"}},
      {"", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(words_of(text), want) << text;
}

TEST(DictationText, GapClasses) {
  const DictationModel dash("rock - roll");
  EXPECT_TRUE(dash.gaps()[1].pause);
  EXPECT_TRUE(dash.gaps()[1].punctuation);
  const DictationModel colon("list: eggs");
  EXPECT_TRUE(colon.gaps()[1].colon);
  EXPECT_TRUE(colon.gaps()[1].pause);
  const DictationModel end("Hello. World");
  EXPECT_TRUE(end.gaps()[1].sentence_break);
  EXPECT_FALSE(end.gaps()[1].pause);
  const DictationModel last("Done.");
  EXPECT_TRUE(last.gaps()[1].sentence_break);
  const DictationModel feed("one\r\ntwo");
  EXPECT_TRUE(feed.gaps()[1].newline);
  EXPECT_FALSE(feed.gaps()[1].punctuation);
  ASSERT_EQ(DictationModel("").gaps().size(), 1u);
}

TEST(DictationText, Sentences) {
  EXPECT_EQ(sentence_count("Dr. Jones arrived."), 1u);
  EXPECT_EQ(sentence_count("I saw the dr. Then left."), 1u);
  EXPECT_EQ(sentence_count("Really?! Yes."), 2u);
  EXPECT_EQ(sentence_count("Wait\u2026 what"), 2u);
  EXPECT_EQ(sentence_count("Wait\u2026what"), 1u);
  EXPECT_EQ(sentence_count("e.g. this"), 2u);
  EXPECT_EQ(sentence_count("e.g.this"), 1u);
  EXPECT_EQ(sentence_count("line one\nline two"), 2u);
  EXPECT_EQ(sentence_count(""), 0u);
}

TEST(DictationText, RenderPieceAndTrailingPunctuation) {
  const DictationModel m("He said. \"Go now.\" Then left");
  ASSERT_EQ(m.sentences().size(), 3u);
  const WordRange s = m.sentences()[1];
  const SentencePiece whole{s.first, s.end};
  EXPECT_EQ(m.render_whole(whole), "\"Go now.\"");
  EXPECT_EQ(m.trailing_punctuation(whole), ".\"");
  const SentencePiece mid{s.first + 1, s.end, true};
  EXPECT_EQ(m.render_piece(mid, mid.first, mid.end, false), "now");
  const SentencePiece head{s.first, s.first + 1};
  EXPECT_EQ(m.trailing_punctuation(head), "");
  SentencePiece closed = head;
  closed.closing = "!";
  EXPECT_EQ(m.render_whole(closed), "\"Go!");
  const SentencePiece lastp{m.sentences()[2].first, m.sentences()[2].end};
  EXPECT_EQ(m.render_whole(lastp), "Then left");
  const DictationModel lead("  (hi) there?!");
  EXPECT_EQ(lead.render_whole(SentencePiece{0, 2}), "(hi) there?!");
}

TEST(DictationText, GapSeparator) {
  const DictationModel m("a\r\nb\n\nc d");
  EXPECT_EQ(m.gap_separator(1), "\n");
  EXPECT_EQ(m.gap_separator(2), "\n\n");
  EXPECT_EQ(m.gap_separator(3), " ");
}

TEST(DictationText, CapitaliseFirst) {
  EXPECT_EQ(capitalise_first(""), "");
  EXPECT_EQ(capitalise_first("\u201Chello"), "\u201CHello");
  EXPECT_EQ(capitalise_first("\u00DFtra\u00DFe"), "SStra\u00DFe");
  EXPECT_EQ(capitalise_first("3 apples"), "3 apples");
  EXPECT_EQ(capitalise_first("...\u00E9t\u00E9"), "...\u00C9t\u00E9");
  EXPECT_EQ(normalise_word("It\u2019S"), "it's");
  EXPECT_EQ(kAbbreviations.size(), 14u);
  EXPECT_EQ(kAbbreviations.back(), "approx");
}

}  // namespace
}  // namespace vireth::text

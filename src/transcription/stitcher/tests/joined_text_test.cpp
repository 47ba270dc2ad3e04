// Joined text: kept text, capitals and carried endings at seams, re-decode repair, settling.
#include "transcription/stitcher/joined_text.h"

#include <gtest/gtest.h>

#include "core/settings/english.h"

namespace vireth::stitcher {
namespace {

// A piece from a text whose words start at the given times (300 ms each).
OrderedPiece make_piece(const std::string& text, std::vector<std::int64_t> starts, std::uint64_t start = 0,
                        std::optional<std::uint64_t> end = std::nullopt) {
  std::vector<DecodedWord> words;
  std::size_t pos = 0, i = 0;
  while (pos < text.size()) {
    const std::size_t next = text.find(' ', pos);
    const std::string w = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    if (!w.empty()) {
      words.push_back({w, starts[i], starts[i] + 300});
      ++i;
    }
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  return OrderedPiece{end, text, align_word_times(text, words, 0), start};
}

class JoinedText : public ::testing::Test {
 protected:
  void SetUp() override { settings::set_english_dictation(true); }
};

TEST_F(JoinedText, CarriedEndingFromTheLaterRendering) {
  std::vector<OrderedPiece> pieces = {make_piece("we went home, and", {0, 300, 600, 900}, 0, 3),
                                      make_piece("home. And then", {650, 1000, 1300}, 1)};
  EXPECT_EQ(carried_ending(pieces, 1), ".");
  EXPECT_EQ(seam_capital(pieces, 1), SeamCase::Keep);
  EXPECT_EQ(join_kept_text(pieces), "we went home. And then");
  EXPECT_EQ(join_counts(pieces).endings, 1u);
}

TEST_F(JoinedText, SeamCapitals) {
  // The twin of "then" in the earlier piece is capitalised after a sentence end: upper.
  std::vector<OrderedPiece> pieces = {make_piece("see you. Then", {0, 300, 700}, 0, 2),
                                      make_piece("then we go", {720, 1000, 1300}, 0)};
  EXPECT_EQ(seam_capital(pieces, 1), SeamCase::Upper);
  EXPECT_EQ(join_kept_text(pieces), "see you. Then we go");
  // A later piece starting with I is never changed.
  pieces = {make_piece("so I", {0, 300}, 0, 1), make_piece("I went", {320, 600}, 0)};
  EXPECT_EQ(seam_capital(pieces, 1), SeamCase::Keep);
  // Earlier piece without an ending heard the word in small letters, later piece capitalised it
  // at its own start: lower.
  pieces = {make_piece("we met the", {0, 300, 600}, 0, 2), make_piece("The people", {620, 900}, 0)};
  EXPECT_EQ(seam_capital(pieces, 1), SeamCase::Lower);
  EXPECT_EQ(join_kept_text(pieces), "we met the people");
}

TEST_F(JoinedText, RunLengthsAndRedecodes) {
  std::string text;
  std::vector<std::int64_t> starts;
  for (int i = 0; i < 30; ++i) {
    text += (i ? " " : "") + std::string(i == 15 ? "stop" : "word");
    starts.push_back(i * 400);
  }
  StitchState state;
  state.pieces.push_back(make_piece(text, starts));
  state.redecodes.emplace_back();
  EXPECT_EQ(unmarked_run_lengths(state.pieces[0]).front(), 30u);
  std::string redecoded = text;
  redecoded.replace(redecoded.find("stop"), 4, "stop. Word");
  redecoded.erase(redecoded.find("Word") + 4, 5);  // "Word" replaces the next "word"
  state.redecodes[0] = make_piece(redecoded, starts);
  const RedecodeOutcome r = apply_redecodes(state);
  EXPECT_EQ(r.endings, 1u);
  EXPECT_EQ(r.capitals, 1u);
  EXPECT_NE(r.pieces[0].text.find("stop. Word"), std::string::npos);
  EXPECT_EQ(unmarked_run_lengths(r.pieces[0])[15], 0u);
  EXPECT_EQ(unmarked_run_lengths(make_piece("a b c. d e", {0, 1, 2, 3, 4})), (std::vector<std::uint64_t>{2, 2, 0, 2, 2}));
}

TEST_F(JoinedText, SettlesMarksAcrossPieces) {
  StitchState state;
  state.pieces = {make_piece("we stopped.", {0, 300}, 0, 2), make_piece("then we left", {900, 1200, 1500})};
  state.redecodes.resize(2);
  EXPECT_EQ(join_with_sentence_marks(state), "we stopped then we left");
  // A word with an inner space breaks the word count: the text stays as joined.
  state.pieces[1] = make_piece("then we left", {900, 1200, 1500});
  state.pieces[1].words->pop_back();
  EXPECT_EQ(join_with_sentence_marks(state), "we stopped. then we left");
  const auto times = kept_word_times(state.pieces);
  ASSERT_TRUE(times);
  EXPECT_EQ(times->size(), 4u);
  state.pieces.push_back(OrderedPiece{std::nullopt, "untimed", std::nullopt, 0});
  EXPECT_FALSE(kept_word_times(state.pieces));
}

}  // namespace
}  // namespace vireth::stitcher

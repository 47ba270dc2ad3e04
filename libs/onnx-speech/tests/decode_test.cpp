// The vocabulary readers, the greedy CTC collapse, the SentencePiece helpers and the greedy guard.
#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "onnx-speech/decode/ctc.h"
#include "onnx-speech/decode/greedy.h"
#include "onnx-speech/decode/sentencepiece.h"
#include "onnx-speech/decode/tokens.h"
#include "onnx/tests/model_builder.h"

namespace onnx_speech {
namespace {

using testing::LogCapture;

std::filesystem::path vocabulary_file(const std::string& name, const std::string& text) {
  const auto path = vonnx::testing::scratch_dir("onnx-speech-vocab") / name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(TokensFileTest, LinesGiveTwoFieldsWithASignedId) {
  struct Case {
    std::string line;
    TokenMap expected;
  } cases[] = {
      {"hello 12", {{12, "hello"}}},
      {"hello 12 extra", {}},
      {"hello", {}},
      {"hello x", {}},
      {"hello 12345678901234567890", {}},
      {"hello 1x", {}},
      {"hello\t12", {{12, "hello"}}},
      {"  \xE2\x96\x81the   4  \r", {{4, "\xE2\x96\x81the"}}},
      {"neg -3", {{-3, "neg"}}},
      {"plus +5", {{5, "plus"}}},
      {"sign -", {}},
      {"", {}},
      {"a 1\nb 1\n\nc 2\r\n", {{1, "b"}, {2, "c"}}},
  };
  for (const auto& c : cases) {
    auto tokens = load_tokens_file(vocabulary_file("tokens.txt", c.line));
    ASSERT_TRUE(tokens) << c.line;
    EXPECT_EQ(*tokens, c.expected) << c.line;
  }
}

TEST(TokensFileTest, LogsTheCountAndReportsReadErrors) {
  const auto path = vocabulary_file("tokens.txt", "a 1\nb 2\nc 2\n");
  LogCapture log;
  ASSERT_TRUE(load_tokens_file(path));
  EXPECT_EQ(log.messages(LogLevel::Info), std::vector<std::string>{"Loaded 2 tokens from " + path.string()});

  auto missing = load_tokens_file(path.parent_path() / "absent.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_FALSE(load_tokens_file(path.parent_path()));  // a folder
  for (const std::string bad : {"a 1\n\xFF 2\n", "\xC0\xAF 1", "\xED\xA0\x80 1", "\xE2\x96 1"}) {
    auto invalid = load_vocab_file(vocabulary_file("bad.txt", bad));
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error(), std::make_error_code(std::errc::illegal_byte_sequence));
    EXPECT_FALSE(load_tokens_file(vocabulary_file("bad.txt", bad)));
  }
}

TEST(VocabFileTest, PiecesAreIndexedByIdWithSpacesForWordMarks) {
  const auto path = vocabulary_file("vocab.txt", "\xE2\x96\x81the 5\n<blk> 7\n");
  LogCapture log;
  auto vocab = load_vocab_file(path);
  ASSERT_TRUE(vocab);
  EXPECT_EQ(vocab->pieces, (std::vector<std::string>{"", "", "", "", "", " the", "", "<blk>"}));
  EXPECT_EQ(vocab->blank_id, 7);
  EXPECT_EQ(log.messages(LogLevel::Info), std::vector<std::string>{"Loaded 8 vocab tokens from " + path.string()});
}

TEST(VocabFileTest, LinesThatDoNotFitAreSkipped) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
    std::optional<std::int32_t> blank;
  } cases[] = {
      {"", {""}, std::nullopt},
      {"a  3", {""}, std::nullopt},                 // two spaces: the id field is empty
      {"a 2 ignored fields", {"", "", "a"}, std::nullopt},
      {"a 2   \r\nb 1\t", {"", "b", "a"}, std::nullopt},
      {"a -1", {""}, std::nullopt},
      {"a +1", {"", "a"}, std::nullopt},
      {"a\t1", {""}, std::nullopt},
      {"a 1\na 1\nb 1", {"", "b"}, std::nullopt},   // a later line overwrites
      {"<blk> 0\n<blk> 2", {"<blk>", "", "<blk>"}, 2},
      {"big 16777216\n<blk> 16777217\nx 1", {"", "x"}, std::nullopt},
      {"big 1000000000000", {""}, std::nullopt},
      {"\xE2\x96\x81\xE2\x96\x81 1", {"", "  "}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto vocab = load_vocab_file(vocabulary_file("vocab.txt", c.text));
    ASSERT_TRUE(vocab) << c.text;
    EXPECT_EQ(vocab->pieces, c.pieces) << c.text;
    EXPECT_EQ(vocab->blank_id, c.blank) << c.text;
  }
}

// Rows of one-hot scores with the given arg-max ids.
std::vector<float> one_hot_rows(const std::vector<int>& ids, std::size_t vocabulary) {
  std::vector<float> rows(ids.size() * vocabulary, -1.0f);
  for (std::size_t t = 0; t < ids.size(); ++t) rows[t * vocabulary + static_cast<std::size_t>(ids[t])] = 2.0f;
  return rows;
}

TEST(CtcDecodeTest, CollapsesRepeatsAndDropsBlanks) {
  const auto rows = one_hot_rows({0, 3, 3, 0, 3, 5, 5}, 6);
  auto decoded = ctc_greedy_decode(LogitsView::row_major(rows.data(), 1, 7, 6), 7, 0);
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].tokens, (std::vector<std::uint64_t>{3, 3, 5}));
  EXPECT_EQ(decoded[0].frames, (std::vector<std::uint32_t>{1, 4, 5}));

  // Only the valid frames are read; a length past the time dimension stops at its end.
  EXPECT_EQ(ctc_greedy_decode(LogitsView::row_major(rows.data(), 1, 7, 6), 3, 0)[0].tokens,
            std::vector<std::uint64_t>{3});
  EXPECT_EQ(ctc_greedy_decode(LogitsView::row_major(rows.data(), 1, 7, 6), 70, 0)[0].frames,
            (std::vector<std::uint32_t>{1, 4, 5}));
  EXPECT_TRUE(ctc_greedy_decode(LogitsView::row_major(rows.data(), 0, 7, 6), 7, 0).empty());
}

TEST(CtcDecodeTest, TiesGoToTheLowestIdAndEmptyRowsToZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Frames: a tie of 1 and 2, all minus infinity, all NaN, a NaN before the maximum.
  const std::vector<float> rows = {0, 4, 4, -inf, -inf, -inf, nan, nan, nan, nan, 1, 0};
  auto decoded = ctc_greedy_decode(LogitsView::row_major(rows.data(), 1, 4, 3), 4, 9);
  EXPECT_EQ(decoded[0].tokens, (std::vector<std::uint64_t>{1, 0, 1}));
  EXPECT_EQ(decoded[0].frames, (std::vector<std::uint32_t>{0, 1, 3}));
}

TEST(CtcDecodeTest, ReadsAnyLayout) {
  // [batch 2, time 3, vocabulary 4] stored vocabulary-major: element (b, t, v) at v·6 + t·2 + b.
  const std::vector<int> ids0 = {2, 2, 1}, ids1 = {3, 0, 3};
  std::vector<float> data(24, 0.0f);
  for (std::size_t t = 0; t < 3; ++t) {
    data[static_cast<std::size_t>(ids0[t]) * 6 + t * 2 + 0] = 1.0f;
    data[static_cast<std::size_t>(ids1[t]) * 6 + t * 2 + 1] = 1.0f;
  }
  const LogitsView view{data.data(), {2, 3, 4}, {1, 2, 6}};
  auto decoded = ctc_greedy_decode(view, 3, 0);
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].tokens, (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(decoded[0].frames, (std::vector<std::uint32_t>{0, 2}));
}

TEST(SentencePieceTest, BytePieces) {
  struct Case {
    std::string piece;
    std::optional<std::uint8_t> byte;
  } cases[] = {
      {"<0x41>", 65},   {"<0xe2>", 226}, {"<0xE2>", 226}, {"<0x00>", 0},  {"<0xff>", 255},
      {"<0x+7>", 7},    {"<0x+f>", 15},  {"<0xg1>", {}},  {"<0x4g>", {}}, {"<0x41", {}},
      {"<0x041>", {}},  {"<0x4>", {}},   {"<0X41>", {}},  {"[0x41>", {}}, {"<0x-1>", {}},
      {"<0x++>", {}},   {"<0x4+>", {}},  {"a", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_byte_piece(c.piece), c.byte) << c.piece;
}

TEST(SentencePieceTest, WordMarksBecomeSpaces) {
  EXPECT_EQ(sentencepiece_to_text("\xE2\x96\x81hello\xE2\x96\x81world\xE2\x96\x81"), " hello world ");
  EXPECT_EQ(sentencepiece_to_text("plain"), "plain");
  EXPECT_EQ(sentencepiece_to_text("\xE2\x96\x82"), "\xE2\x96\x82");  // a neighbouring character stays
}

// Feeds tokens until the guard stops; returns the kept ones.
std::vector<std::int64_t> guarded(GreedyGuard guard, const std::vector<std::int64_t>& tokens) {
  std::vector<std::int64_t> kept;
  for (std::int64_t t : tokens) {
    if (guard.accept(t) == GreedyStep::Stop) break;
    kept.push_back(t);
  }
  return kept;
}

TEST(GreedyGuardTest, StopsAtTheEndIdOrTheNinthRepeat) {
  LogCapture log;
  EXPECT_EQ(guarded({.end_id = 2}, std::vector<std::int64_t>(9, 7)), std::vector<std::int64_t>(8, 7));
  EXPECT_EQ(log.messages(LogLevel::Warn),
            std::vector<std::string>{"Greedy decode: token 7 repeated 9 consecutive times, stopping"});
  EXPECT_EQ(log.taken()[0].target, "onnx_speech::decode::greedy");

  LogCapture quiet;
  EXPECT_EQ(guarded({.end_id = 2}, {7, 2, 7}), std::vector<std::int64_t>{7});
  // A different token restarts the run.
  std::vector<std::int64_t> broken(8, 7);
  broken.push_back(5);
  broken.insert(broken.end(), 8, 7);
  EXPECT_EQ(guarded({.end_id = 2}, broken), broken);
  EXPECT_TRUE(quiet.taken().empty());
}

}  // namespace
}  // namespace onnx_speech

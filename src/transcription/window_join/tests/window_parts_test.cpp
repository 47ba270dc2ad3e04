// The parts of the windowed path: spacing, window text, word alignment, join marks, run lengths
// and cost estimates.
#include <gtest/gtest.h>

#include "transcription/sentence_marks/word_key.h"
#include "core/settings/english.h"
#include "transcription/window_join/cost_model.h"
#include "transcription/window_join/dropout.h"
#include "transcription/window_join/span_decode.h"
#include "transcription/window_join/third_decode.h"
#include "transcription/window_join/window_repair.h"
#include "transcription/window_join/windowed_session.h"

namespace vireth::window_join {
namespace {

TEST(WindowParts, PushSpaced) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"word,", "next", "word, next"}, {"word ", "next", "word next"}, {"word", " next", "word next"},
      {"word", "", "word"}, {"", "next", "next"}};
  for (auto [text, add, want] : cases) {
    push_spaced(text, add);
    EXPECT_EQ(text, want);
  }
}

TEST(WindowParts, WindowTextJoinsDecodesAndInsertions) {
  stitcher::Decoded d{"Hello, world. Again", std::vector<stitcher::DecodedWord>{{" Hello,", 0, 200}, {"world.", 300, 500}, {"Again", 900, 1100}}};
  auto tokens = tokens_of(d, 1000, 1);
  ASSERT_TRUE(tokens);
  EXPECT_EQ((*tokens)[0].piece, "Hello, ");
  EXPECT_EQ((*tokens)[1].piece, "world. ");
  EXPECT_EQ((*tokens)[2].piece, "Again");
  EXPECT_EQ((*tokens)[0].key, "hello");
  EXPECT_EQ((*tokens)[1].start_ms, 1300);
  DecodedWindow w;
  w.tokens = *tokens;
  w.kept = {0, 1, 2};
  for (auto i : w.kept) w.output[i] = (*tokens)[i].piece;
  EXPECT_EQ(window_text(w), "Hello, world. Again");
  (*w.tokens)[2].decode_no = 2;  // a token kept from another decode is spaced
  w.output[2] = "again";
  w.output[1] = "world.";
  EXPECT_EQ(window_text(w), "Hello, world. again");
  w.insertions[1] = {"big "};
  EXPECT_EQ(window_text(w), "Hello, big world. again");
  DecodedWindow untimed;
  untimed.text = "  ";
  EXPECT_EQ(window_text(untimed), "");
  EXPECT_FALSE(tokens_of(stitcher::Decoded{"abc", std::vector<stitcher::DecodedWord>{{"xyz", 0, 1}}}, 0, 1));
}

TEST(WindowParts, AlignWords) {
  const std::vector<KeyedWord> x = {{"a", 0}, {"b", 100}, {"c", 200}};
  const std::vector<KeyedWord> y = {{"a", 0}, {"x", 50}, {"b", 100}, {"c", 900}};
  const auto steps = align_words(x, y, 400);
  const std::vector<AlignStep> want = {{0, '=', 0}, {std::nullopt, 'I', 1}, {1, '=', 2}, {2, 'S', 3}};
  EXPECT_EQ(steps, want);
  EXPECT_EQ(align_words(x, y, kIgnoreTimes).back().op, '=');
  EXPECT_EQ(word_edit_distance(x, y), 1u);
}

DecodedWindow window_of(std::vector<std::tuple<std::string, std::int64_t>> words, std::vector<std::uint64_t> kept) {
  DecodedWindow w;
  w.tokens.emplace();
  std::uint64_t pos = 0;
  for (auto& [word, t] : words) w.tokens->push_back({word + " ", word, sentence_marks::word_key(word), t, t + 200, pos++, 1});
  w.kept = std::move(kept);
  for (auto i : w.kept) w.output[i] = (*w.tokens)[i].piece;
  return w;
}

TEST(WindowParts, JoinMarks) {
  settings::set_english_dictation(true);
  struct Case {
    std::string name;
    DecodedWindow w1, w2;
    std::string w1_last, w2_first;
  };
  const std::vector<Case> cases = {
      {"the ending W2 heard 200 ms later", window_of({{"we", 0}, {"left", 1000}}, {0, 1}),
       window_of({{"left.", 1200}, {"Then", 1500}}, {1}), "left. ", "Then "},
      {"300 ms later: no ending; the capital step runs", window_of({{"we", 0}, {"left", 1000}}, {0, 1}),
       window_of({{"left.", 1300}, {"Then", 1500}}, {1}), "left ", "Then "},
      {"a comma replaced by a question mark", window_of({{"we", 0}, {"left,", 1000}}, {0, 1}),
       window_of({{"left?", 1100}, {"Then", 1500}}, {1}), "left? ", "Then "},
      {"W1 ends a sentence and heard the word with a capital", window_of({{"left.", 1000}, {"Then", 1500}}, {0}),
       window_of({{"then", 1510}, {"we", 1800}}, {0}), "left. ", "Then "},
      {"W1 heard the word in small letters after no ending", window_of({{"we", 1000}, {"then", 1500}}, {0}),
       window_of({{"go.", 1200}, {"Then", 1510}}, {1}), "we ", "then "},
      {"without W2's own full stop nothing changes", window_of({{"we", 1000}, {"then", 1500}}, {0}),
       window_of({{"go", 1200}, {"Then", 1510}}, {1}), "we ", "Then "},
      {"i'm keeps its case", window_of({{"so.", 1000}, {"I'm", 1500}}, {0}), window_of({{"i'm", 1510}}, {0}), "so. ", "i'm "},
  };
  for (const Case& c : cases) {
    WindowedSession s(WindowedSessionOptions{});
    s.windows = {c.w1, c.w2};
    settle_join_marks(s, 0, 1);
    EXPECT_EQ(s.windows[0].output.at(s.windows[0].kept.back()), c.w1_last) << c.name;
    EXPECT_EQ(s.windows[1].output.at(s.windows[1].kept.front()), c.w2_first) << c.name;
  }
}

TEST(WindowParts, SentenceRunLengths) {
  std::vector<WindowToken> tokens;
  for (int i = 0; i < 25; ++i) tokens.push_back({i == 24 ? "end. " : "word ", "", "", 0, 0, 0, 0});
  auto runs = sentence_run_lengths(tokens);
  EXPECT_EQ(runs.front(), 24u);
  EXPECT_EQ(runs.back(), 0u);
  tokens.back().piece = "end ";
  EXPECT_EQ(sentence_run_lengths(tokens).back(), 25u);
}

TEST(WindowParts, CostEstimates) {
  CostSnapshot none;
  EXPECT_FALSE(cost_model_ready(none));
  EXPECT_DOUBLE_EQ(decode_cost(none, 10), 0);
  CostSnapshot line{std::nullopt, CostLine{2.0, 1.0}, 1.0, false};
  EXPECT_DOUBLE_EQ(decode_cost(line, 30), 2.0);  // a falling line has slope 0
  line.cost_line = CostLine{1.0, 2.16};
  EXPECT_NEAR(decode_cost(line, 19.6), 2.16, 1e-9);
  CostSnapshot rate{2.0, std::nullopt, 1.0, false};
  EXPECT_DOUBLE_EQ(decode_cost(rate, 10), 5.0);
  // Decoding 1 s with nothing behind: the wait is the decode itself at the first stop moment.
  EXPECT_DOUBLE_EQ(stop_wait(rate, 1.0, -10, -10), 1.0);
}

TEST(WindowParts, SpanDecodeRange) {
  WindowedSession s(WindowedSessionOptions{});
  s.held.assign(1000, 0.5f);
  s.held_start = 500;
  int calls = 0;
  stitcher::Decoder dec = [&](std::span<const float> in) -> stitcher::DecodeResult {
    ++calls;
    EXPECT_EQ(in.size(), 1000u + 32000u);
    EXPECT_EQ(in.back(), 0.0f);
    return stitcher::Decoded{"", std::nullopt};
  };
  EXPECT_EQ(decode_span(s, 499, 600, 0, DecodeKind::Window, dec).error(), "windowed decode of 499..600 outside the held audio 500..1500");
  EXPECT_EQ(decode_span(s, 500, 1501, 0, DecodeKind::Window, dec).error(), "windowed decode of 500..1501 outside the held audio 500..1500");
  EXPECT_TRUE(decode_span(s, 500, 1500, 32000, DecodeKind::EndDecode, dec));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(s.stats->extra_decodes.load(), 1u);
  EXPECT_EQ(s.decode_count, 1);
}

TEST(WindowParts, HeardAgain) {
  const auto w = window_of({{"so", 11800}, {"so", 12100}}, {0});
  EXPECT_TRUE(heard_again(*w.tokens, WindowToken{"", "so", "so", 12150, 0, 0, 0}, 12000));
  EXPECT_FALSE(heard_again(*w.tokens, WindowToken{"", "so", "so", 12150, 0, 0, 0}, 12200));
  EXPECT_FALSE(tokens_match(WindowToken{"", "", "", 0, 0, 0, 0}, WindowToken{"", "", "", 0, 0, 0, 0}));
}

}  // namespace
}  // namespace vireth::window_join

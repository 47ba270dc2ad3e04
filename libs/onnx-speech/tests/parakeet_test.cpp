// Parakeet: greedy transducer decoding (symbols per frame, the states, ties, times), the text
// clean-up, words and segments, and the load and run failures; on scripted models whose joint
// scores are a table keyed by the frame and the previous symbol.
#include "onnx-speech/onnx/parakeet.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "family_models.h"
#include "log_capture.h"

namespace onnx_speech {
namespace {

using testing::ElementType;
using testing::LogCapture;
using testing::ModelBuilder;
using testing::model_folder;
using testing::write_text;

constexpr std::int64_t kPkVocabulary = 12;
constexpr std::int64_t kPkBlank = 11;
constexpr std::int64_t kPkFrames = 24;
constexpr std::int64_t kStateBoosted = 9;  // with boost_states, its score grows by 0.35 per adopted step

// Scores of one step: the joint looks up row (frame, previous symbol).
struct JointRow {
  std::int64_t frame;
  std::int64_t previous;  // -1: every previous symbol
  std::vector<std::pair<std::int64_t, float>> scores;
};

struct ParakeetGraph {
  std::vector<JointRow> rows;                    // unnamed rows make the blank win
  std::optional<std::int64_t> encoded_frames;    // none: the waveform length / 1000
  std::vector<std::string> state_inputs{"input_states_1", "input_states_2"};
  std::vector<vonnx::testing::Dim> state_shape{2, 1, 3};
  std::string vocab;                             // "" gives "▁p<id>" pieces and "<blk>" last
  bool boost_states = false;
};

std::filesystem::path write_parakeet(const std::string& name, const ParakeetGraph& g) {
  const auto dir = model_folder(name);
  testing::write_passthrough_preprocessor(dir / "nemo128.onnx");
  {
    // Frame t of the encoder output holds the value t in its one channel.
    ModelBuilder b;
    b.input("audio_signal", ElementType::Float, {1, "n"}).input("length", ElementType::Int64, {1});
    b.output("outputs", ElementType::Float, {1, 1, kPkFrames}).output("encoded_lengths", ElementType::Int64, {1});
    std::vector<float> frames(kPkFrames);
    for (std::int64_t t = 0; t < kPkFrames; ++t) frames[static_cast<std::size_t>(t)] = static_cast<float>(t);
    b.initializer("frames", frames, {1, 1, kPkFrames});
    b.node("Identity", {"frames"}, {"outputs"});
    if (g.encoded_frames) {
      b.initializer_i64("fixed", {*g.encoded_frames}, {1});
      b.node("Identity", {"fixed"}, {"encoded_lengths"});
    } else {
      b.initializer_i64("thousand", {1000}, {1});
      b.node("Div", {"length", "thousand"}, {"encoded_lengths"});
    }
    b.write(dir / "encoder-model.int8.onnx");
  }
  {
    ModelBuilder b;
    b.input("encoder_outputs", ElementType::Float, {1, 1, 1}).input("targets", ElementType::Int32, {1, 1});
    b.input("target_length", ElementType::Int32, {1});
    for (const auto& state : g.state_inputs) b.input(state, ElementType::Float, g.state_shape);
    b.output("outputs", ElementType::Float, {1, 1, kPkVocabulary});
    b.output("output_states_1", ElementType::Float, {2, 1, 3}).output("output_states_2", ElementType::Float, {2, 1, 3});
    std::vector<float> table(static_cast<std::size_t>(kPkFrames * kPkVocabulary * kPkVocabulary), 0.0f);
    for (std::int64_t key = 0; key < kPkFrames * kPkVocabulary; ++key)
      table[static_cast<std::size_t>(key * kPkVocabulary + kPkBlank)] = 1.0f;
    for (const auto& row : g.rows) {
      for (std::int64_t p = 0; p < kPkVocabulary; ++p) {
        if (row.previous >= 0 && row.previous != p) continue;
        float* scores = table.data() + (row.frame * kPkVocabulary + p) * kPkVocabulary;
        std::fill(scores, scores + kPkVocabulary, 0.0f);
        for (const auto& [id, score] : row.scores) scores[id] = score;
      }
    }
    b.initializer("table", table, {kPkFrames * kPkVocabulary, kPkVocabulary});
    b.initializer("width", {static_cast<float>(kPkVocabulary)}, {1});
    b.initializer_i64("key_shape", {1, 1}, {2});
    b.node("Mul", {"encoder_outputs", "width"}, {"frame_base"});
    testing::cast_to(b.node("Cast", {"targets"}, {"previous"}), onnx::TensorProto::FLOAT);
    b.node("Reshape", {"frame_base", "key_shape"}, {"frame_key"});
    b.node("Add", {"frame_key", "previous"}, {"key_float"});
    testing::cast_to(b.node("Cast", {"key_float"}, {"key"}), onnx::TensorProto::INT64);
    b.node("Gather", {"table", "key"}, {"looked_up"});
    // The first state counts the steps whose states were adopted (6 values each 1 per step).
    std::vector<float> boost(kPkVocabulary, 0.0f);
    if (g.boost_states) boost[kStateBoosted] = 0.35f / 6.0f;
    b.initializer("boost", boost, {kPkVocabulary});
    b.initializer("one", {1.0f}, {1});
    const bool has_first_state = std::find(g.state_inputs.begin(), g.state_inputs.end(), "input_states_1") != g.state_inputs.end();
    if (has_first_state) {
      b.node("ReduceSum", {"input_states_1"}, {"steps"});
      b.node("Mul", {"steps", "boost"}, {"boosted"});
      b.node("Add", {"looked_up", "boosted"}, {"outputs"});
      b.node("Add", {"input_states_1", "one"}, {"output_states_1"});
    } else {
      b.node("Identity", {"looked_up"}, {"outputs"});
      b.initializer("state_zero", std::vector<float>(6, 0.0f), {2, 1, 3});
      b.node("Identity", {"state_zero"}, {"output_states_1"});
    }
    if (std::find(g.state_inputs.begin(), g.state_inputs.end(), "input_states_2") != g.state_inputs.end()) {
      b.node("Identity", {"input_states_2"}, {"output_states_2"});
    } else {
      b.initializer("state_zero2", std::vector<float>(6, 0.0f), {2, 1, 3});
      b.node("Identity", {"state_zero2"}, {"output_states_2"});
    }
    b.write(dir / "decoder_joint-model.int8.onnx");
  }
  std::string vocab = g.vocab;
  if (vocab.empty()) {
    for (std::int64_t id = 0; id < kPkBlank; ++id) vocab += "\u2581p" + std::to_string(id) + " " + std::to_string(id) + "\n";
    vocab += "<blk> " + std::to_string(kPkBlank) + "\n";
  }
  write_text(dir / "vocab.txt", vocab);
  return dir;
}

struct Decoded {
  std::vector<std::string> tokens;
  std::vector<float> times;
  std::string text;
};

Decoded recognize_one_second(ParakeetOnnx& model) {
  const std::vector<float> samples(16000, 0.0f);
  const auto n = static_cast<std::int64_t>(samples.size());
  auto results = model.recognize(vonnx::Tensor::from(samples, {1, n}), vonnx::Tensor::from(std::vector<std::int64_t>{n}, {1}));
  EXPECT_TRUE(results.has_value()) << results.error().message();
  if (!results || results->empty()) return {};
  return {results->front().tokens, results->front().timestamps, results->front().text};
}

std::vector<std::string> pieces(std::initializer_list<int> ids) {
  std::vector<std::string> out;
  for (int id : ids) out.push_back(" p" + std::to_string(id));
  return out;
}

TEST(ParakeetTest, GreedyDecodingFollowsTheFrameAndTheStates) {
  struct Case {
    std::string name;
    std::vector<JointRow> rows;
    std::vector<std::string> tokens;
    std::vector<float> times;
    bool boost_states = false;
  } cases[] = {
      // The tenth symbol on a frame moves on without a blank step; frame 1 is blank.
      {"ten-per-frame", {{0, -1, {{3, 1.0f}}}}, pieces({3, 3, 3, 3, 3, 3, 3, 3, 3, 3}), std::vector<float>(10, 0.0f)},
      // Frame 0 ends with a blank after 5: frame 1 is fed 5 again, with the states of the step
      // that emitted 5 (adopting the blank step's states would raise 9 above 6).
      {"blank-keeps-states",
       {{0, kPkBlank, {{5, 1.0f}}}, {1, 5, {{6, 0.6f}, {kPkBlank, 0.5f}}}, {1, kPkBlank, {{7, 1.0f}}}},
       pieces({5, 6}),
       {0.0f, 0.08f},
       true},
      {"tie-takes-the-higher", {{0, kPkBlank, {{2, 1.0f}, {4, 1.0f}}}}, pieces({4}), {0.0f}},
      {"frame-twelve", {{12, kPkBlank, {{3, 1.0f}}}}, pieces({3}), {0.96f}},
      {"nothing", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = ParakeetOnnx::load(write_parakeet("greedy-" + c.name, {.rows = c.rows, .encoded_frames = 16, .boost_states = c.boost_states}));
    ASSERT_TRUE(model.has_value()) << model.error().message();
    const auto decoded = recognize_one_second(*model);
    EXPECT_EQ(decoded.tokens, c.tokens);
    ASSERT_EQ(decoded.times.size(), c.times.size());
    for (std::size_t i = 0; i < c.times.size(); ++i) EXPECT_FLOAT_EQ(decoded.times[i], c.times[i]);
  }
}

TEST(ParakeetTest, TranscribePadsTheLeadAndGroupsWordsIntoSegments) {
  ParakeetGraph g;
  // 1 s + 0.25 s of padding gives 20 frames: the symbol on frame 19 is inside only with the pad.
  g.rows = {{2, kPkBlank, {{1, 1.0f}}}, {3, 1, {{2, 1.0f}}}, {19, 2, {{3, 1.0f}}}};
  g.vocab = "\u2581hello 1\n\u2581, 2\n\u2581world. 3\n<blk> 11\n";
  auto model = ParakeetOnnx::load(write_parakeet("transcribe", g));
  ASSERT_TRUE(model.has_value()) << model.error().message();
  auto result = model->transcribe(std::vector<float>(16000, 0.0f));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->text, "hello, world.");
  ASSERT_TRUE(result->segments.has_value());
  ASSERT_EQ(result->segments->size(), 1u);
  EXPECT_EQ((*result->segments)[0].text, "hello , world.");
  EXPECT_FLOAT_EQ((*result->segments)[0].start, 0.16f);
  EXPECT_FLOAT_EQ((*result->segments)[0].end, 1.52f + 0.05f);

  auto silent = ParakeetOnnx::load(write_parakeet("transcribe-silent", {}));
  auto nothing = silent->transcribe(std::vector<float>(8000, 0.0f));
  ASSERT_TRUE(nothing.has_value());
  EXPECT_EQ(nothing->text, "");
  ASSERT_TRUE(nothing->segments.has_value());
  EXPECT_TRUE(nothing->segments->empty());
}

TEST(ParakeetTest, TheCleanUpKeepsOneSpaceBeforeWordsOnly) {
  struct Case {
    std::string joined;
    std::string text;
  } cases[] = {
      {" hello , world", "hello, world"},
      {"  two  spaces", " two spaces"},  // only the very first white space goes
      {" end .", "end."},
      {" trailing ", "trailing"},
      {" \u043f\u0440\u0438\u0432\u0435\u0442 ,  \u043c\u0438\u0440", "\u043f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parakeet_clean_text(c.joined), c.text) << c.joined;
}

TEST(ParakeetTest, PiecesGroupIntoTimedWordsAndSegments) {
  const std::vector<TimedPiece> today = {{" to", 1.0f, 1.2f, false}, {"day", 1.2f, 1.5f, false}, {" .", 1.5f, 1.55f, false}};
  const auto words = tokens_to_timed_words(today);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, "today");
  EXPECT_FLOAT_EQ(words[0].start, 1.0f);
  EXPECT_FLOAT_EQ(words[0].end, 1.5f);
  EXPECT_EQ(words[1].text, ".");
  EXPECT_FLOAT_EQ(words[1].end, 1.55f);
  const auto segments = words_to_segments(words);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].text, "today .");
  EXPECT_FLOAT_EQ(segments[0].start, 1.0f);
  EXPECT_FLOAT_EQ(segments[0].end, 1.55f);

  // Blank pieces are skipped, "▁" starts a word like a space, "!" and "?" close segments.
  const std::vector<TimedPiece> mixed = {{"\u2581yes!", 0.0f, 0.1f, false}, {"  ", 0.1f, 0.2f, true},
                                         {" why", 0.2f, 0.3f, false},      {"?", 0.3f, 0.4f, false},
                                         {" so", 0.4f, 0.5f, false}};
  const auto mixed_words = tokens_to_timed_words(mixed);
  ASSERT_EQ(mixed_words.size(), 3u);
  EXPECT_EQ(mixed_words[0].text, "yes!");
  EXPECT_EQ(mixed_words[1].text, "why?");
  const auto mixed_segments = words_to_segments(mixed_words);
  ASSERT_EQ(mixed_segments.size(), 3u);
  EXPECT_EQ(mixed_segments[2].text, "so");
  EXPECT_TRUE(words_to_segments({}).empty());
}

TEST(ParakeetTest, LoadAndRunFailuresSayWhy) {
  {
    LogCapture log;
    auto no_blank = ParakeetOnnx::load(write_parakeet("no-blank", {.vocab = "\u2581a 0\n"}));
    ASSERT_FALSE(no_blank.has_value());
    EXPECT_EQ(no_blank.error().kind(), OnnxModelError::Kind::Io);
    EXPECT_EQ(no_blank.error().message(), "Missing <blk> token in vocabulary");
    // All three sessions were made first: the preprocessor's outputs were logged.
    const auto info = log.messages(LogLevel::Info);
    EXPECT_TRUE(std::any_of(info.begin(), info.end(),
                            [](const std::string& line) { return line.starts_with("Model output: name=features_lens"); }));
  }
  {
    const auto dir = write_parakeet("no-preprocessor", {});
    std::filesystem::remove(dir / "nemo128.onnx");
    auto missing = ParakeetOnnx::load(dir);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "inference error: File at `" + (dir / "nemo128.onnx").string() + "` does not exist");
  }
  struct LoadCase {
    std::string name;
    std::vector<vonnx::testing::Dim> shape;
  } bad_states[] = {{"state-2d", {2, 3}}, {"state-dynamic", {2, 1, "width"}}};
  for (const auto& c : bad_states) {
    SCOPED_TRACE(c.name);
    auto model = ParakeetOnnx::load(write_parakeet(c.name, {.state_shape = c.shape}));
    ASSERT_FALSE(model.has_value());
    EXPECT_EQ(model.error().kind(), OnnxModelError::Kind::Inference);
    EXPECT_NE(model.error().message().find("input_states_1"), std::string::npos) << model.error().message();
  }
  struct RunCase {
    std::string name;
    ParakeetGraph graph;
    std::string message;
  } runs[] = {
      {"no-second-state", {.state_inputs = {"input_states_1"}}, "inference error: Missing input: input_states_2"},
      {"too-many-frames", {.encoded_frames = kPkFrames + 1}, "inference error: encoded_lengths gives 25 frames, the encoder produced 24"},
  };
  for (const auto& c : runs) {
    SCOPED_TRACE(c.name);
    auto model = ParakeetOnnx::load(write_parakeet(c.name, c.graph));
    ASSERT_TRUE(model.has_value()) << model.error().message();
    auto result = model->transcribe(std::vector<float>(1600, 0.0f));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.message);
  }
}

}  // namespace
}  // namespace onnx_speech

// SenseVoice: metadata and its errors, the inputs a run passes (language, text normalisation),
// the four prompt frames, timing, and the Nano variant; on scripted models whose scores are a
// table.
#include "onnx-speech/onnx/sense_voice.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <variant>

#include <gtest/gtest.h>

#include "family_models.h"
#include "log_capture.h"

namespace onnx_speech {
namespace {

using testing::LogCapture;
using testing::ElementType;
using testing::ModelBuilder;
using testing::model_folder;
using testing::score_table;
using testing::write_text;

constexpr std::int64_t kSvVocabulary = 40;
constexpr std::int64_t kSvTableFrames = 40;
// Frame 4 can be raised at id (an input's value) + kLanguageMark, so that the text names the value
// a run passed.
constexpr std::int64_t kLanguageMark = 20;

struct SenseVoiceGraph {
  int inputs = 4;                 // 1 for a Nano model
  bool cut_to_input = true;       // the frames follow the input: T' + 4
  std::string mark_input;         // raise frame 4 at this input's value + kLanguageMark ("" none)
  std::map<std::int64_t, std::int64_t> winners;  // frame -> id; others blank (0)
  std::vector<std::pair<std::string, std::string>> metadata{{"vocab_size", "40"}};
};

// Writes "model.onnx" and "tokens.txt" (piece "p<id>" for every id, or `tokens` when given).
std::filesystem::path write_sense_voice(const std::string& name, const SenseVoiceGraph& g, const std::string& tokens = "") {
  const auto dir = model_folder(name);
  ModelBuilder b;
  b.input("x", ElementType::Float, {1, "T", 560});
  const char* extra[] = {"x_length", "language", "text_norm"};
  for (int i = 1; i < g.inputs; ++i) b.input(extra[i - 1], ElementType::Int32, {1});
  b.output("logits", ElementType::Float, {1, "F", kSvVocabulary});
  b.initializer("table", score_table(kSvTableFrames, kSvVocabulary, g.winners, 0), {1, kSvTableFrames, kSvVocabulary});
  std::string scores = "table";
  if (!g.mark_input.empty()) {
    b.initializer_i64("mark", {kLanguageMark}, {1});
    b.initializer_i64("zero", {0}, {}).initializer_i64("count", {kSvVocabulary}, {}).initializer_i64("step", {1}, {});
    b.initializer_i64("row_shape", {1, 1, kSvVocabulary}, {3});
    std::vector<float> frame4(kSvTableFrames, 0.0f);
    frame4[4] = 10.0f;
    b.initializer("frame4", frame4, {1, kSvTableFrames, 1});
    testing::cast_to(b.node("Cast", {g.mark_input}, {"value64"}), onnx::TensorProto::INT64);
    b.node("Add", {"value64", "mark"}, {"marked"});
    b.node("Range", {"zero", "count", "step"}, {"ids"});
    b.node("Equal", {"ids", "marked"}, {"hit"});
    testing::cast_to(b.node("Cast", {"hit"}, {"hit_float"}), onnx::TensorProto::FLOAT);
    b.node("Reshape", {"hit_float", "row_shape"}, {"hit_row"});
    b.node("Mul", {"frame4", "hit_row"}, {"bump"});
    b.node("Add", {"table", "bump"}, {"raised"});
    scores = "raised";
  }
  if (g.cut_to_input) {
    b.initializer_i64("axis_t", {1}, {1}).initializer_i64("prompt", {4}, {1}).initializer_i64("start", {0}, {1});
    b.node("Shape", {"x"}, {"x_shape"});
    b.node("Gather", {"x_shape", "axis_t"}, {"t"});
    b.node("Add", {"t", "prompt"}, {"frames"});
    b.node("Slice", {scores, "start", "frames", "axis_t"}, {"logits"});
  } else {
    b.node("Identity", {scores}, {"logits"});
  }
  for (const auto& [key, value] : g.metadata) b.metadata(key, value);
  b.write(dir / "model.onnx");
  std::string listing = tokens;
  if (listing.empty()) {
    for (std::int64_t id = 0; id < kSvVocabulary; ++id) listing += "p" + std::to_string(id) + " " + std::to_string(id) + "\n";
  }
  write_text(dir / "tokens.txt", listing);
  return dir;
}

// One second of a quiet tone: 98 fbank frames, 16 frames after stacking 7 every 6.
std::vector<float> one_second() {
  std::vector<float> samples(16000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.1f * std::sin(0.05f * static_cast<float>(i));
  return samples;
}

SenseVoiceOnnx load_or_fail(const std::filesystem::path& dir) {
  auto model = SenseVoiceOnnx::load(dir);
  EXPECT_TRUE(model.has_value()) << model.error().message();
  return std::move(*model);
}

TEST(SenseVoiceTest, TheLanguageIdComesFromTheMetadataOrTheDefaults) {
  SenseVoiceGraph g;
  g.mark_input = "language";
  g.winners = {{0, 1}, {1, 2}, {2, 3}, {3, 5}};
  auto defaults = load_or_fail(write_sense_voice("languages-default", g));
  struct Case {
    std::string language;
    std::int64_t id;
  } cases[] = {{"auto", 0}, {"zh", 3}, {"en", 4}, {"yue", 7}, {"ja", 11}, {"ko", 12}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    auto result = defaults.transcribe(one_second(), c.language, true);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->text, "p" + std::to_string(c.id + kLanguageMark));
  }

  g.metadata.push_back({"lang_en", "9"});
  auto english = load_or_fail(write_sense_voice("languages-en-only", g));
  EXPECT_EQ(english.language_ids(), (std::map<std::string, std::int32_t>{{"en", 9}}));
  EXPECT_EQ(english.transcribe(one_second(), "en", true)->text, "p29");
  const auto zh = english.transcribe(one_second(), "zh", true);
  ASSERT_FALSE(zh.has_value());
  EXPECT_EQ(zh.error().message(), "config error: Unknown language: zh");
  EXPECT_EQ(english.transcribe(one_second(), "", true)->text, "p20");  // no lookup
}

TEST(SenseVoiceTest, TextNormalisationPassesWithItnOrWithoutItn) {
  SenseVoiceGraph g;
  g.metadata = {{"vocab_size", "40"}, {"with_itn", "1"}, {"without_itn", "2"}};
  g.winners = {{0, 1}, {1, 2}, {2, 3}, {3, 5}};
  g.mark_input = "text_norm";
  const auto dir = write_sense_voice("itn", g);
  auto model = load_or_fail(dir);
  EXPECT_EQ(model.transcribe(one_second(), "en", true)->text, "p21");
  EXPECT_EQ(model.transcribe(one_second(), "en", false)->text, "p22");
}

TEST(SenseVoiceTest, ThePromptTokensAreSkippedAndTimesCountFromThem) {
  struct Case {
    std::string name;
    std::map<std::int64_t, std::int64_t> winners;
    std::string shift;
    std::string text;
    std::optional<std::vector<TranscriptSegment>> segments;
  } cases[] = {
      {"three", {{0, 1}, {1, 2}, {2, 3}}, "6", "", std::nullopt},
      {"four", {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, "6", "", std::vector<TranscriptSegment>{}},
      // Shift 3: 31 stacked frames; tokens at frames 6 and 9 are 2 and 5 frames after the prompt.
      {"shift3",
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {6, 10}, {9, 11}},
       "3",
       "p10p11",
       std::vector<TranscriptSegment>{{0.06f, 0.15f, "p10"}, {0.15f, 0.21f, "p11"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SenseVoiceGraph g;
    g.winners = c.winners;
    g.metadata = {{"vocab_size", "40"}, {"lfr_window_shift", c.shift}};
    auto model = load_or_fail(write_sense_voice("prompt-" + c.name, g));
    auto result = model.transcribe(one_second(), "auto", true);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->text, c.text);
    ASSERT_EQ(result->segments.has_value(), c.segments.has_value());
    if (!c.segments) continue;
    ASSERT_EQ(result->segments->size(), c.segments->size());
    for (std::size_t i = 0; i < c.segments->size(); ++i) {
      EXPECT_NEAR((*result->segments)[i].start, (*c.segments)[i].start, 1e-6);
      EXPECT_NEAR((*result->segments)[i].end, (*c.segments)[i].end, 1e-6);
      EXPECT_EQ((*result->segments)[i].text, (*c.segments)[i].text);
    }
  }
}

TEST(SenseVoiceTest, PiecesBecomeWordsAndTheRawPieceIsTheSegmentText) {
  SenseVoiceGraph g;
  g.winners = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {5, 10}, {7, 11}, {9, 12}, {11, 39}};
  const std::string tokens = "\u2581it 10\n\u2581's 11\n\u2581fine 12\n";
  auto model = load_or_fail(write_sense_voice("words", g, tokens));
  auto result = model.transcribe(one_second(), "auto", true);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->text, "it's fine");  // id 39 is in no line: nothing
  ASSERT_EQ(result->segments->size(), 4u);
  EXPECT_EQ((*result->segments)[0].text, "\u2581it");
  EXPECT_EQ((*result->segments)[3].text, "");
}

TEST(SenseVoiceTest, ANanoModelTakesOneInputAndDecodesItsPieces) {
  SenseVoiceGraph g;
  g.inputs = 1;
  g.cut_to_input = false;
  g.winners = {{0, 5}, {2, 6}, {3, 7}};
  // Nano reads neither the languages nor the normalisation: a broken list there is never parsed.
  g.metadata = {{"vocab_size", "40"}, {"comment", "FunASR Nano model"}, {"neg_mean", "bad"}, {"lang_en", "x"}};
  const std::string tokens = "aGk= 5\nplain 6\n/w== 7\naGk 8\n";  // /w== is the byte 0xFF: not UTF-8
  LogCapture log;
  auto model = load_or_fail(write_sense_voice("nano", g, tokens));
  EXPECT_TRUE(model.is_nano());
  EXPECT_EQ(model.tokens(), (TokenMap{{5, "hi"}, {6, "plain"}, {7, "/w=="}, {8, "aGk"}}));
  const auto info = log.messages(LogLevel::Info);
  EXPECT_NE(std::find(info.begin(), info.end(), "FunASR Nano model detected, applying base64 decode to tokens"), info.end());
  auto result = model.transcribe(one_second(), "xx", true);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->text, "hiplain/w==");
  ASSERT_EQ(result->segments->size(), 3u);
  EXPECT_NEAR((*result->segments)[1].start, 0.12f, 1e-6);  // frame 2, nothing skipped
}

TEST(SenseVoiceTest, LoadErrorsNameTheKeyAndTheParseError) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> metadata;
    std::string message;
  } cases[] = {
      {{}, "config error: Missing required metadata key: vocab_size"},
      {{{"vocab_size", "40"}, {"blank_id", "x"}}, "config error: failed to parse 'blank_id': invalid digit found in string"},
      {{{"vocab_size", ""}}, "config error: failed to parse 'vocab_size': cannot parse integer from empty string"},
      {{{"vocab_size", "40"}, {"with_itn", "2147483648"}},
       "config error: failed to parse 'with_itn': number too large to fit in target type"},
      {{{"vocab_size", "40"}, {"lang_zh", "-2147483649"}},
       "config error: failed to parse 'lang_zh': number too small to fit in target type"},
      {{{"vocab_size", "40"}, {"neg_mean", "1,,2"}},
       "config error: failed to parse floats in 'neg_mean': cannot parse float from empty string"},
      {{{"vocab_size", "40"}, {"inv_stddev", "1, abc"}}, "config error: failed to parse floats in 'inv_stddev': invalid float literal"},
      {{{"vocab_size", "40"}, {"lfr_window_size", "0"}},
       "config error: lfr_window_size and lfr_window_shift must be positive, got 0 and 6"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    SenseVoiceGraph g;
    g.metadata = c.metadata;
    auto model = SenseVoiceOnnx::load(write_sense_voice("load-error-" + std::to_string(n++), g));
    ASSERT_FALSE(model.has_value());
    EXPECT_EQ(model.error().message(), c.message);
  }

  const auto dir = model_folder("missing-files");
  auto none = SenseVoiceOnnx::load(dir);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "model not found: " + (dir / "model.onnx").string());
  write_text(dir / "model.int8.onnx", "");
  auto no_tokens = SenseVoiceOnnx::load(dir);
  ASSERT_FALSE(no_tokens.has_value());
  EXPECT_EQ(no_tokens.error().message(), "model not found: " + (dir / "tokens.txt").string());
}

TEST(SenseVoiceTest, AModelThatCannotServeTheRunFailsIt) {
  struct Case {
    std::string name;
    SenseVoiceGraph graph;
    std::size_t samples;
    std::string message;
  } cases[] = {
      {"three-inputs", {.inputs = 3}, 16000, "inference error: the model declares 3 inputs, the run needs 4"},
      {"short-mean",
       {.metadata = {{"vocab_size", "40"}, {"neg_mean", "0,0"}, {"inv_stddev", "1,1"}}},
       16000,
       "inference error: neg_mean has 2 and inv_stddev 2 values, the features 560 columns"},
      // 40 frames whatever the input: three seconds stack to 49 frames, and 49 + 4 are needed.
      {"few-frames", {.cut_to_input = false}, 48000, "inference error: the model gave 40 frames, 53 expected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = load_or_fail(write_sense_voice(c.name, c.graph));
    auto result = model.transcribe(std::vector<float>(c.samples, 0.01f), "auto", true);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(SenseVoiceTest, MetadataNumbersParseAsTheirFormsSay) {
  struct IntCase {
    std::string text;
    std::variant<std::int32_t, std::string> expected;
  } ints[] = {
      {"12", 12}, {"+7", 7}, {"-3", -3}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
      {"", "cannot parse integer from empty string"}, {"-", "invalid digit found in string"},
      {"1a", "invalid digit found in string"}, {" 1", "invalid digit found in string"},
      {"2147483648", "number too large to fit in target type"},
      {"99999999999999999999999", "number too large to fit in target type"},
      {"-2147483649", "number too small to fit in target type"},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.text);
    const auto got = parse_metadata_int(c.text);
    if (const auto* value = std::get_if<std::int32_t>(&c.expected)) EXPECT_EQ(got, *value);
    else EXPECT_EQ(got.error(), std::get<std::string>(c.expected));
  }
  struct FloatCase {
    std::string text;
    std::variant<std::vector<float>, std::string> expected;
  } floats[] = {
      {"1.5, -2,3e2", std::vector<float>{1.5f, -2.0f, 300.0f}},
      {" +1 ", std::vector<float>{1.0f}},
      {"", "cannot parse float from empty string"},
      {"1,,2", "cannot parse float from empty string"},
      {"abc", "invalid float literal"},
      {"1.0x", "invalid float literal"},
      {"+-1", "invalid float literal"},
      {"0x10", "invalid float literal"},
  };
  for (const auto& c : floats) {
    SCOPED_TRACE(c.text);
    const auto got = parse_metadata_floats(c.text);
    if (const auto* values = std::get_if<std::vector<float>>(&c.expected)) EXPECT_EQ(got, *values);
    else EXPECT_EQ(got.error(), std::get<std::string>(c.expected));
  }
  struct Base64Case {
    std::string text;
    std::optional<std::string> expected;
  } pieces[] = {
      {"aGk=", "hi"}, {"aA==", "h"}, {"aGVsbG8=", "hello"}, {"aGk", std::nullopt}, {"aGk==", std::nullopt},
      {"aGl=", std::nullopt},  // bits beyond the last byte set: not canonical
      {"a===", std::nullopt}, {"a=b=", std::nullopt}, {"aG-=", std::nullopt},
  };
  for (const auto& c : pieces) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_base64_strict(c.text), c.expected);
  }
}

}  // namespace
}  // namespace onnx_speech

// GigaAM: the vocabulary's blank, the text the pieces make, and the recording too short for one
// frame; on scripted models whose scores are a table.
#include "onnx-speech/onnx/gigaam.h"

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
using testing::score_table;
using testing::write_text;

constexpr std::int64_t kGigaamVocabulary = 40;  // ids 34..39 lie beyond "vocab.txt"
constexpr std::int64_t kGigaamBlank = 34;

// "vocab.txt" with ids 0..33: 1 "▁hello", 2 "▁world", 3 "▁'s", 4 "▁it", 5 "<unk>", the rest "x<id>".
std::string gigaam_vocab() {
  std::string text;
  const char* named[] = {"x0", "\u2581hello", "\u2581world", "\u2581's", "\u2581it", "<unk>"};
  for (int id = 0; id < 34; ++id) text += (id < 6 ? std::string(named[id]) : "x" + std::to_string(id)) + " " + std::to_string(id) + "\n";
  return text;
}

// A model whose scores are `winners` over 12 frames, whatever the features; `flat` gives a
// two-dimensional output instead.
std::filesystem::path write_gigaam(const std::string& name, const std::map<std::int64_t, std::int64_t>& winners, bool flat = false) {
  const auto dir = model_folder(name);
  ModelBuilder b;
  b.input("features", ElementType::Float, {1, 64, "T"}).input("feature_lengths", ElementType::Int64, {1});
  const std::int64_t frames = 12;
  b.initializer("table", score_table(frames, kGigaamVocabulary, winners, kGigaamBlank),
                flat ? std::vector<std::int64_t>{frames, kGigaamVocabulary} : std::vector<std::int64_t>{1, frames, kGigaamVocabulary});
  if (flat) b.output("log_probs", ElementType::Float, {frames, kGigaamVocabulary});
  else b.output("log_probs", ElementType::Float, {1, frames, kGigaamVocabulary});
  b.node("Identity", {"table"}, {"log_probs"});
  b.write(dir / "model.int8.onnx");
  write_text(dir / "vocab.txt", gigaam_vocab());
  return dir;
}

TEST(GigaamTest, TheBlankIsOnePastTheVocabularyWithoutBlk) {
  LogCapture log;
  auto model = GigaamOnnx::load(write_gigaam("blank", {}));
  ASSERT_TRUE(model.has_value()) << model.error().message();
  EXPECT_EQ(model->blank_id(), 34);
  const auto info = log.messages(LogLevel::Info);
  EXPECT_NE(std::find(info.begin(), info.end(), "Loaded vocabulary with 34 tokens, blank_idx=34"), info.end());

  const auto named = write_gigaam("blank-named", {});
  write_text(named / "vocab.txt", gigaam_vocab() + "<blk> 7\n");
  EXPECT_EQ(GigaamOnnx::load(named)->blank_id(), 7);
}

TEST(GigaamTest, PiecesJoinIntoWords) {
  struct Case {
    std::map<std::int64_t, std::int64_t> winners;
    std::string text;
  } cases[] = {
      {{{0, 1}, {2, 2}}, "hello world"},
      {{{0, 4}, {1, 3}}, "it's"},
      {{{0, 1}, {1, 5}, {2, 2}}, "hello world"},   // "<unk>" adds nothing
      {{{0, 1}, {1, 38}}, "hello"},                // beyond the vocabulary
      {{{0, 1}, {1, 1}, {2, 1}}, "hello"},         // repeats collapse
      {{{0, 1}, {2, 1}}, "hello hello"},           // a blank between keeps both
      {{}, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto model = GigaamOnnx::load(write_gigaam("words-" + std::to_string(n++), c.winners));
    ASSERT_TRUE(model.has_value()) << model.error().message();
    auto result = model->transcribe(std::vector<float>(16000, 0.0f));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->text, c.text);
    EXPECT_FALSE(result->segments.has_value());
  }
}

TEST(GigaamTest, BelowOneFrameTheModelIsNotRun) {
  // A model with a two-dimensional output fails every run it is given.
  auto model = GigaamOnnx::load(write_gigaam("short", {{0, 1}}, true));
  ASSERT_TRUE(model.has_value()) << model.error().message();
  auto short_run = model->transcribe(std::vector<float>(319, 0.1f));
  ASSERT_TRUE(short_run.has_value());
  EXPECT_EQ(short_run->text, "");
  LogCapture log;
  auto one_frame = model->transcribe(std::vector<float>(320, 0.1f));
  ASSERT_FALSE(one_frame.has_value());
  EXPECT_EQ(one_frame.error().kind(), OnnxModelError::Kind::Inference);
  const auto debug = log.messages(LogLevel::Debug);
  EXPECT_NE(std::find(debug.begin(), debug.end(), "Mel spectrogram shape: [1, 64]"), debug.end());
}

TEST(GigaamTest, MissingFilesAreNamed) {
  const auto dir = model_folder("missing");
  auto none = GigaamOnnx::load(dir);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "model not found: " + (dir / "model.onnx").string());
  const auto no_vocab = write_gigaam("no-vocab", {});
  std::filesystem::remove(no_vocab / "vocab.txt");
  auto missing = GigaamOnnx::load(no_vocab);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "model not found: " + (no_vocab / "vocab.txt").string());
}

}  // namespace
}  // namespace onnx_speech

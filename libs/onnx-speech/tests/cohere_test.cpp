// Cohere: the model files of a folder, the prompt's language tag, greedy decoding over the fixed
// caches with the growing offset, the budget and the guard, the text of word and byte pieces, and
// the run failures; on scripted models whose decoder scores are table rows summed over the fed
// tokens.
#include "onnx-speech/onnx/cohere.h"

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

constexpr std::int64_t kChVocabulary = 20;
constexpr std::int64_t kChEnd = 2, kChEn = 6, kChDe = 7, kChDiarize = 11, kChHello = 12, kChWorld = 13, kChByteC3 = 14,
                       kChByteA9 = 15, kChApostrophe = 16, kChIt = 17;

std::string cohere_vocab_text(bool with_end = true) {
  const char* pieces[] = {"<unk>", "<pad>", "<|endoftext|>", "<|startofcontext|>", "<|startoftranscript|>",
                          "<|emo:undefined|>", "<|en|>", "<|de|>", "<|pnc|>", "<|noitn|>", "<|notimestamp|>",
                          "<|nodiarize|>", "\u2581hello", "\u2581world", "<0xC3>", "<0xA9>", "\u2581's", "\u2581it"};
  std::string text;
  for (std::size_t i = 0; i < std::size(pieces); ++i) {
    if (!with_end && i == kChEnd) continue;
    text += std::string(pieces[i]) + " " + std::to_string(i) + "\n";
  }
  return text;
}

struct CohereGraph {
  // Scores a fed token adds; the step's scores are the sum over the fed tokens. The prompt's
  // "<|nodiarize|>" adds 1 to the end id.
  std::map<std::int64_t, std::vector<std::pair<std::int64_t, float>>> rows;
  std::vector<float> per_offset;  // added per unit of the fed offset
  bool alternative_names = false;
  std::string cross_k_output = "n_layer_cross_k";
  std::string logits_output = "logits";
  std::string end_piece_id = "2";  // the id the rows' end column stands for
};

std::filesystem::path write_cohere(const std::string& name, const CohereGraph& g, const std::filesystem::path& sub = {},
                                   const std::string& encoder_file = "cohere-encoder.int8.onnx",
                                   const std::string& decoder_file = "cohere-decoder.int8.onnx") {
  const auto dir = model_folder(name);
  std::filesystem::create_directories(dir / sub);
  {
    ModelBuilder b;
    b.input("audio", ElementType::Float, {1, "n"});
    b.output(g.cross_k_output, ElementType::Float, {2, 1, 2, 3}).output("n_layer_cross_v", ElementType::Float, {2, 1, 2, 3});
    b.initializer("cross", std::vector<float>(12, 0.5f), {2, 1, 2, 3});
    b.node("Identity", {"cross"}, {g.cross_k_output});
    b.node("Identity", {"cross"}, {"n_layer_cross_v"});
    b.write(dir / sub / encoder_file);
  }
  {
    const bool alt = g.alternative_names;
    const std::string tokens = alt ? "input_ids" : "tokens", self_k = alt ? "past_key_values.key" : "in_n_layer_self_k_cache",
                      self_v = alt ? "past_key_values.value" : "in_n_layer_self_v_cache",
                      cross_k = alt ? "encoder_kv_cache.key" : "n_layer_cross_k",
                      cross_v = alt ? "encoder_kv_cache.value" : "n_layer_cross_v", offset = alt ? "cache_position" : "offset";
    ModelBuilder b;
    b.input(tokens, ElementType::Int64, {1, "n"});
    b.input(self_k, ElementType::Float, {8, 1, 8, 1024, 128}).input(self_v, ElementType::Float, {8, 1, 8, 1024, 128});
    b.input(cross_k, ElementType::Float, {2, 1, 2, 3}).input(cross_v, ElementType::Float, {2, 1, 2, 3});
    b.input(offset, ElementType::Int64, {});
    b.output(g.logits_output, ElementType::Float, {1, 1, kChVocabulary});
    b.output("out_n_layer_self_k_cache", ElementType::Float, {8, 1, 8, 1024, 128});
    b.output("out_n_layer_self_v_cache", ElementType::Float, {8, 1, 8, 1024, 128});
    std::vector<float> table(static_cast<std::size_t>(kChVocabulary * kChVocabulary), 0.0f);
    const std::int64_t end = std::stoll(g.end_piece_id);
    table[static_cast<std::size_t>(kChDiarize * kChVocabulary + end)] = 1.0f;
    for (const auto& [fed, scores] : g.rows) {
      for (const auto& [id, score] : scores) table[static_cast<std::size_t>(fed * kChVocabulary + id)] = score;
    }
    b.initializer("table", table, {kChVocabulary, kChVocabulary});
    b.initializer_i64("positions", {1}, {1});
    b.node("Gather", {"table", tokens}, {"looked_up"});
    b.node("ReduceSum", {"looked_up", "positions"}, {"summed"});
    b.initializer("w_offset", g.per_offset.empty() ? std::vector<float>(kChVocabulary, 0.0f) : g.per_offset, {kChVocabulary});
    testing::cast_to(b.node("Cast", {offset}, {"offset_f"}), onnx::TensorProto::FLOAT);
    b.node("Mul", {"offset_f", "w_offset"}, {"by_offset"});
    b.node("Add", {"summed", "by_offset"}, {g.logits_output});
    b.node("Identity", {self_k}, {"out_n_layer_self_k_cache"});
    b.node("Identity", {self_v}, {"out_n_layer_self_v_cache"});
    b.write(dir / sub / decoder_file);
  }
  write_text(dir / "tokens.txt", cohere_vocab_text(g.end_piece_id == "2"));
  return dir;
}

// A cycle hello → world → hello … that neither ends nor repeats; the tag rows lead to hello.
std::map<std::int64_t, std::vector<std::pair<std::int64_t, float>>> cohere_cycle() {
  return {{kChEn, {{kChHello, 2.0f}}}, {kChHello, {{kChWorld, 1.0f}}}, {kChWorld, {{kChHello, 1.0f}}}};
}

TEST(CohereTest, ModelFilesAreFoundInTheFolderOrItsOnnxFolder) {
  const auto dir = write_cohere("files-onnx", {}, "onnx", "encoder_model.int8.onnx", "decoder_model_merged.int8.onnx");
  std::filesystem::rename(dir / "tokens.txt", dir / "vocabulary.txt");
  auto model = CohereOnnx::load(dir);
  EXPECT_TRUE(model.has_value()) << model.error().message();

  const auto no_encoder = write_cohere("files-no-encoder", {}, "", "cohere-encoder.int4.onnx");
  auto missing = CohereOnnx::load(no_encoder);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "model not found: " + (no_encoder / "cohere-encoder.int4.onnx").string());

  const auto no_vocab = write_cohere("files-no-vocab", {});
  std::filesystem::remove(no_vocab / "tokens.txt");
  auto unread = CohereOnnx::load(no_vocab);
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(unread.error().message(), "model not found: " + (no_vocab / "tokens.txt").string());
}

TEST(CohereTest, DecodingFollowsTheLanguageOffsetBudgetAndGuard) {
  std::vector<float> end_by_offset(kChVocabulary, 0.0f);
  end_by_offset[kChEnd] = 0.1f;
  struct Case {
    std::string name;
    CohereGraph graph;
    std::optional<std::string> language;
    std::string text;
    std::size_t words = 0;  // with an empty text: the number of words expected
    bool repeat_warning = false;
  } cases[] = {
      {"en", {.rows = {{kChEn, {{kChHello, 2.0f}}}, {kChDe, {{kChWorld, 2.0f}}}}}, "en", "hello"},
      {"de", {.rows = {{kChEn, {{kChHello, 2.0f}}}, {kChDe, {{kChWorld, 2.0f}}}}}, "de", "world"},
      {"auto", {.rows = {{kChEn, {{kChHello, 2.0f}}}, {kChDe, {{kChWorld, 2.0f}}}}}, "auto", "hello"},
      {"none", {.rows = {{kChEn, {{kChHello, 2.0f}}}, {kChDe, {{kChWorld, 2.0f}}}}}, std::nullopt, "hello"},
      {"unknown-tag", {.rows = {{kChEn, {{kChHello, 2.0f}}}, {kChDe, {{kChWorld, 2.0f}}}}}, "xx", "hello"},
      {"alternative-names", {.rows = {{kChEn, {{kChHello, 2.0f}}}}, .alternative_names = true}, "en", "hello"},
      // The offset is 9 after the prompt, then 10: the end's 0.1 per unit ties the winner at step 2
      // and the lower id wins.
      {"offset-grows", {.rows = cohere_cycle(), .per_offset = end_by_offset}, "en", "hello world"},
      {"budget-512", {.rows = cohere_cycle()}, "en", "", 512},
      {"nine-equal", {.rows = {{kChEn, {{kChHello, 2.0f}}}, {kChHello, {{kChHello, 1.0f}}}}}, "en", "", 8, true},
      {"end-id-3", {.rows = {{kChEn, {{kChHello, 2.0f}}}, {kChHello, {{3, 1.0f}}}}, .end_piece_id = "3"}, "en", "hello"},
      {"byte-pieces", {.rows = {{kChEn, {{kChByteC3, 2.0f}}}, {kChByteC3, {{kChByteA9, 1.0f}}}}}, "en", "\u00E9"},
      {"lone-byte", {.rows = {{kChEn, {{kChByteC3, 2.0f}}}}}, "en", "\uFFFD"},
      {"apostrophe", {.rows = {{kChEn, {{kChIt, 2.0f}}}, {kChIt, {{kChApostrophe, 1.0f}}}}}, "en", "it's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = CohereOnnx::load(write_cohere("decode-" + c.name, c.graph));
    ASSERT_TRUE(model.has_value()) << model.error().message();
    EXPECT_EQ(model->eos_id(), c.graph.end_piece_id == "2" ? 2u : 3u);
    LogCapture log;
    std::optional<std::string_view> language;
    if (c.language) language = *c.language;
    auto result = model->transcribe(std::vector<float>(1600, 0.0f), language);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_FALSE(result->segments.has_value());
    if (c.words == 0) {
      EXPECT_EQ(result->text, c.text);
    } else {
      EXPECT_EQ(static_cast<std::size_t>(std::count(result->text.begin(), result->text.end(), ' ')) + 1, c.words);
    }
    const auto warnings = log.messages(LogLevel::Warn);
    EXPECT_EQ(std::any_of(warnings.begin(), warnings.end(),
                          [](const std::string& m) { return m.find("token 12 repeated 9 consecutive times") != std::string::npos; }),
              c.repeat_warning);
  }
}

TEST(CohereTest, RunFailures) {
  struct Case {
    std::string name;
    CohereGraph graph;
    std::string message;
  } cases[] = {
      {"no-cross-k", {.cross_k_output = "other_cross"}, "inference error: Missing expected output: n_layer_cross_k"},
      {"no-logits", {.logits_output = "scores"}, "inference error: Missing logits output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = CohereOnnx::load(write_cohere("fail-" + c.name, c.graph));
    ASSERT_TRUE(model.has_value()) << model.error().message();
    auto result = model->transcribe(std::vector<float>(1600, 0.0f), "en");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.message);
  }
}

}  // namespace
}  // namespace onnx_speech

// Canary: the vocabulary file, the task prompt by language, translation and variant, greedy
// decoding over the returned "decoder_mems", and the load and run failures; on scripted models
// whose decoder scores are a table row chosen by the last fed token.
#include "onnx-speech/onnx/canary.h"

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

constexpr std::int64_t kCnVocabulary = 20;

// Ids of the default vocabulary.
constexpr std::int64_t kCnEnd = 1, kCnEn = 5, kCnDe = 6, kCnItn = 9, kCnNoItn = 10, kCnDiarize = 12, kCnHello = 13,
                       kCnWorld = 14, kCnFr = 15;

std::string canary_vocab_text() {
  const char* pieces[] = {"<unk>", "<|endoftext|>", "<|startofcontext|>", "<|startoftranscript|>", "<|emo:undefined|>",
                          "<|en|>", "<|de|>", "<|pnc|>", "<|nopnc|>", "<|itn|>", "<|noitn|>", "<|notimestamp|>",
                          "<|nodiarize|>", "\u2581hello", "\u2581world", "<|fr|>", "\u2581x", "y"};
  std::string text;
  for (std::size_t i = 0; i < std::size(pieces); ++i) text += std::string(pieces[i]) + " " + std::to_string(i) + "\n";
  return text;
}

struct CanaryGraph {
  std::map<std::int64_t, std::int64_t> next;  // last fed token → winner; unnamed tokens lead to the end id
  std::vector<float> per_cached_row;          // added per position of the fed decoder_mems
  std::vector<vonnx::testing::Dim> mems_shape{2, 1, "p", 4};
  bool has_mems = true;
  bool has_hidden_output = true;
  std::string vocab;  // "" for canary_vocab_text()
};

std::filesystem::path write_canary(const std::string& name, const CanaryGraph& g) {
  const auto dir = model_folder(name);
  testing::write_passthrough_preprocessor(dir / "nemo128.onnx");
  {
    ModelBuilder b;
    b.input("audio_signal", ElementType::Float, {1, "n"}).input("length", ElementType::Int64, {1});
    b.output("encoder_embeddings", ElementType::Float, {1, 2, 4}).output("encoder_mask", ElementType::Int64, {1, 2});
    b.initializer("embeddings", std::vector<float>(8, 0.25f), {1, 2, 4});
    b.initializer_i64("mask", {1, 1}, {1, 2});
    b.node("Identity", {"embeddings"}, {"encoder_embeddings"});
    b.node("Identity", {"mask"}, {"encoder_mask"});
    b.write(dir / "encoder-model.int8.onnx");
  }
  {
    ModelBuilder b;
    b.input("input_ids", ElementType::Int64, {1, "k"}).input("encoder_embeddings", ElementType::Float, {1, "t", 4});
    b.input("encoder_mask", ElementType::Int64, {1, "t"});
    const std::string mems = g.has_mems ? "decoder_mems" : "other_mems";
    b.input(mems, ElementType::Float, g.mems_shape);
    b.output("logits", ElementType::Float, {1, "k", kCnVocabulary});
    b.output(g.has_hidden_output ? "decoder_hidden_states" : "hidden", ElementType::Float, {2, 1, "q", 4});
    std::vector<float> table(static_cast<std::size_t>(kCnVocabulary * kCnVocabulary), 0.0f);
    for (std::int64_t fed = 0; fed < kCnVocabulary; ++fed) {
      const auto found = g.next.find(fed);
      table[static_cast<std::size_t>(fed * kCnVocabulary + (found == g.next.end() ? kCnEnd : found->second))] = 1.0f;
    }
    b.initializer("table", table, {kCnVocabulary, kCnVocabulary});
    b.node("Gather", {"table", "input_ids"}, {"looked_up"});
    std::vector<float> weights = g.per_cached_row.empty() ? std::vector<float>(kCnVocabulary, 0.0f) : g.per_cached_row;
    b.initializer("w_rows", weights, {kCnVocabulary});
    b.node("Shape", {mems}, {"mems_shape"});
    b.initializer_i64("position_axis", {2}, {1});
    b.node("Gather", {"mems_shape", "position_axis"}, {"rows_i"});
    testing::cast_to(b.node("Cast", {"rows_i"}, {"rows"}), onnx::TensorProto::FLOAT);
    b.node("Mul", {"rows", "w_rows"}, {"by_rows"});
    b.node("Add", {"looked_up", "by_rows"}, {"logits"});
    b.initializer("row", std::vector<float>(8, 0.0f), {2, 1, 1, 4});
    auto& grow = b.node("Concat", {mems, "row"}, {g.has_hidden_output ? "decoder_hidden_states" : "hidden"});
    vonnx::testing::set_int(grow, "axis", 2);
    b.write(dir / "decoder-model.int8.onnx");
  }
  write_text(dir / "vocab.txt", g.vocab.empty() ? canary_vocab_text() : g.vocab);
  return dir;
}

// The prompt ids the run logged.
std::string logged_prompt(const LogCapture& log) {
  for (const auto& m : log.messages(LogLevel::Debug)) {
    if (m.starts_with("Prompt tokens (9): ")) return m.substr(std::string("Prompt tokens (9): ").size());
  }
  return "";
}

TEST(CanaryTest, ThePromptFollowsLanguageTranslationAndVariant) {
  const auto dir = write_canary("prompt", {});
  auto model = CanaryOnnx::load(dir);
  ASSERT_TRUE(model.has_value()) << model.error().message();
  EXPECT_EQ(model->variant(), CanaryVariant::Flash);
  struct Case {
    std::optional<std::string> language;
    bool translate;
    std::string prompt;  // "" with an error: the message
  } cases[] = {
      {"de", false, "[2, 3, 4, 6, 6, 7, 10, 11, 12]"},
      {"de", true, "[2, 3, 4, 6, 5, 7, 10, 11, 12]"},
      {"fr", true, "[2, 3, 4, 15, 5, 7, 10, 11, 12]"},
      {std::nullopt, false, "[2, 3, 4, 5, 5, 7, 10, 11, 12]"},
      {std::nullopt, true, "[2, 3, 4, 5, 5, 7, 10, 11, 12]"},
      {"auto", true, "[2, 3, 4, 5, 5, 7, 10, 11, 12]"},
      {"", false, "config error: Prompt token not found in vocabulary: <||>"},
      {"xx", true, "config error: Prompt token not found in vocabulary: <|xx|>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language.value_or("(none)") + (c.translate ? " translate" : ""));
    LogCapture log;
    std::optional<std::string_view> language;
    if (c.language) language = *c.language;
    auto result = model->transcribe(std::vector<float>(1600, 0.0f), language, c.translate);
    if (c.prompt.starts_with("config error")) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), c.prompt);
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(logged_prompt(log), c.prompt);
  }

  // 9,999 distinct pieces are Flash, 10,000 are V2 and ask for inverse text normalisation.
  for (const std::size_t pieces : {9'999u, 10'000u}) {
    SCOPED_TRACE(pieces);
    std::string vocab = canary_vocab_text();
    for (std::size_t id = 18; id < pieces; ++id) vocab += "p" + std::to_string(id) + " " + std::to_string(id) + "\n";
    LogCapture log;
    auto sized = CanaryOnnx::load(write_canary("variant-" + std::to_string(pieces), {.vocab = vocab}));
    ASSERT_TRUE(sized.has_value()) << sized.error().message();
    const bool v2 = pieces == 10'000;
    EXPECT_EQ(sized->variant(), v2 ? CanaryVariant::V2 : CanaryVariant::Flash);
    const auto infos = log.messages(LogLevel::Info);
    const std::string loaded = fmt::format("(variant: {}, vocab: {} tokens)", v2 ? "V2" : "Flash", pieces);
    EXPECT_TRUE(std::any_of(infos.begin(), infos.end(), [&](const std::string& m) {
      return m.starts_with("Canary model loaded in ") && m.ends_with(loaded);
    }));
    ASSERT_TRUE(sized->transcribe(std::vector<float>(1600, 0.0f), std::nullopt, false).has_value());
    EXPECT_EQ(logged_prompt(log), fmt::format("[2, 3, 4, 5, 5, 7, {}, 11, 12]", v2 ? kCnItn : kCnNoItn));
  }
}

TEST(CanaryTest, VocabularyLines) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::pair<std::string, std::int64_t>> ids;  // pieces looked up
    std::size_t count = 0;
    std::string error;
  } cases[] = {
      {"inner-space", "<|endoftext|> 0\na b 17\n", {{"a b", 17}}, 2},
      {"plus-and-minus", "<|endoftext|> +5\r\nx -3\n", {{"<|endoftext|>", 5}, {"x", -3}}, 2},
      {"repeated-piece", "<|endoftext|> 0\nx 1\nx 2\n", {{"x", 2}}, 2},
      {"blank-lines", "\n<|endoftext|> 0\n   \n\ty 4  \n", {{"y", 4}}, 2},
      {"one-word", "<|endoftext|> 0\n\nlonely\n", {}, 0, "config error: Invalid vocab line 3: missing space separator"},
      {"letter-after-id", "<|endoftext|> 0\nx 5x\n", {}, 0, "config error: Invalid token ID on line 2: invalid digit found in string"},
      {"no-end", "x 1\n", {}, 0, "config error: Vocabulary missing required <|endoftext|> token"},
      {"not-utf8", "<|endoftext|> 0\n\xFF 1\n", {}, 0, "config error: Failed to read vocab file: Invalid or incomplete multibyte or wide character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = model_folder("vocab-" + c.name);
    write_text(dir / "vocab.txt", c.text);
    auto vocab = load_canary_vocab(dir / "vocab.txt");
    if (!c.error.empty()) {
      ASSERT_FALSE(vocab.has_value());
      EXPECT_EQ(vocab.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(vocab.has_value()) << vocab.error().message();
    EXPECT_EQ(vocab->ids_by_piece.size(), c.count);
    for (const auto& [piece, id] : c.ids) EXPECT_EQ(vocab->ids_by_piece.at(piece), id) << piece;
  }
  auto missing = load_canary_vocab(model_folder("vocab-missing") / "vocab.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "config error: Failed to read vocab file: No such file or directory");
}

TEST(CanaryTest, DecodingFollowsTheCacheAndTheGuard) {
  struct Case {
    std::string name;
    CanaryGraph graph;
    std::string text;
    bool repeat_warning = false;
    std::uint32_t max_tokens = 1024;
  } cases[] = {
      {"end-first", {}, ""},
      {"words", {.next = {{kCnDiarize, kCnHello}, {kCnHello, kCnWorld}}}, "hello world"},
      // A decoded tag and an id without a piece never reach the text.
      {"tags-and-unknown-skipped", {.next = {{kCnDiarize, kCnHello}, {kCnHello, kCnDe}, {kCnDe, 19}, {19, kCnWorld}}}, "hello world"},
      {"pieces-joined", {.next = {{kCnDiarize, 16}, {16, 17}}}, "xy"},
      {"nine-equal", {.next = {{kCnDiarize, kCnHello}, {kCnHello, kCnHello}}}, "hello hello hello hello hello hello hello hello", true},
      // 0.4 per cached position: the fed cache has grown to three positions at the fourth step.
      {"cache-grows", {.next = {{kCnDiarize, kCnHello}, {kCnHello, kCnWorld}, {kCnWorld, kCnHello}}, .per_cached_row = {}},
       "hello world hello"},
      // The budget counts the prompt: 12 tokens leave three steps.
      {"budget", {.next = {{kCnDiarize, kCnHello}, {kCnHello, kCnWorld}, {kCnWorld, kCnHello}}}, "hello world hello", false, 12},
  };
  std::vector<float> end_after_three(kCnVocabulary, 0.0f);
  end_after_three[kCnEnd] = 0.4f;
  cases[5].graph.per_cached_row = end_after_three;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = CanaryOnnx::load(write_canary("decode-" + c.name, c.graph));
    ASSERT_TRUE(model.has_value()) << model.error().message();
    LogCapture log;
    CanaryTask task;
    task.max_tokens = c.max_tokens;
    auto result = model->transcribe(std::vector<float>(1600, 0.0f), task);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->text, c.text);
    EXPECT_FALSE(result->segments.has_value());
    const auto warnings = log.messages(LogLevel::Warn);
    EXPECT_EQ(std::any_of(warnings.begin(), warnings.end(),
                          [](const std::string& m) { return m.find("repeated 9 consecutive times") != std::string::npos; }),
              c.repeat_warning);
  }
}

TEST(CanaryTest, LoadAndRunFailures) {
  struct Case {
    std::string name;
    CanaryGraph graph;
    std::string remove;
    std::string message;  // "{dir}" stands for the folder
    bool at_load = true;
  } cases[] = {
      {"no-mems", {.has_mems = false}, "", "inference error: Decoder model missing 'decoder_mems' input", false},
      {"three-d-mems", {.mems_shape = {2, "p", 4}}, "", "inference error: Expected 4D decoder_mems, got 3D", false},
      {"dynamic-layers", {.mems_shape = {"l", 1, "p", 4}}, "",
       "inference error: decoder_mems has dynamic num_layers (-1) or hidden_dim (4); expected fixed", false},
      {"no-hidden-output", {.next = {{kCnDiarize, kCnHello}}, .has_hidden_output = false}, "",
       "inference error: Missing decoder_hidden_states output", false},
      {"no-vocab", {}, "vocab.txt", "config error: Failed to read vocab file: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = write_canary("fail-" + c.name, c.graph);
    if (!c.remove.empty()) std::filesystem::remove(dir / c.remove);
    auto model = CanaryOnnx::load(dir);
    if (c.at_load) {
      ASSERT_FALSE(model.has_value());
      EXPECT_EQ(model.error().message(), c.message);
      continue;
    }
    ASSERT_TRUE(model.has_value()) << model.error().message();
    auto result = model->transcribe(std::vector<float>(1600, 0.0f), std::nullopt, false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.message);
  }
  const auto gone = model_folder("fail-gone") / "nothing";
  auto missing = CanaryOnnx::load(gone);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "model not found: " + gone.string());
}

}  // namespace
}  // namespace onnx_speech

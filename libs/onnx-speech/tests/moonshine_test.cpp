// Moonshine: the duration bounds and token budget, the optional masks, greedy decoding over the
// returned cache (decoder entries grow every step, encoder entries are kept from the first), the
// guard's stops, the text of word and byte pieces, and the tokenizer and run failures; on
// scripted models whose decoder scores are a table row chosen by the fed token.
#include "onnx-speech/onnx/moonshine.h"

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

constexpr std::int64_t kMsVocabulary = 16;
constexpr std::int64_t kMsHeadSize = 52;

struct MoonshineGraph {
  std::map<std::int64_t, std::int64_t> next;  // fed token → winner; unnamed tokens lead to 2
  std::vector<float> per_decoder_row;         // added per row of the decoder cache of layer 0
  std::vector<float> per_encoder_row;         // added per row of the encoder cache of layer 0
  std::vector<float> with_cache_branch;       // added when use_cache_branch is true
  // The merged form: an If on use_cache_branch gives the branch flag and the encoder entries (kept
  // as fed with the cache, one row added without it), reading the outer graph's values.
  bool merged_if = false;
  bool encoder_mask = true;
  bool decoder_mask = true;
  std::string hidden_name = "last_hidden_state";
  std::string logits_name = "logits";
  std::vector<std::int64_t> logits_shape{1, 1, kMsVocabulary};
  std::string tokenizer;  // "" gives the default pieces
};

std::string default_tokenizer() {
  return R"({"added_tokens": [{"id": 0, "content": "<unk>", "special": true}, {"id": 1, "content": "<s>", "special": true},
              {"id": 2, "content": "</s>", "special": true}],
             "model": {"vocab": {"<unk>": 0, "<s>": 1, "</s>": 2, "▁a": 3, "▁b": 4, "<0xE2>": 5, "<0x96>": 6,
                                 "<0x81>": 7, "<0xFF>": 8, "▁c": 9, "▁d": 10, "▁e": 11}}})";
}

// Row rows[r] counted along the first axis of `input`, as a float [1].
void first_dim_as_float(ModelBuilder& b, const std::string& input, const std::string& out) {
  b.node("Shape", {input}, {out + "_shape"});
  b.initializer_i64(out + "_zero", {0}, {1});
  b.node("Gather", {out + "_shape", out + "_zero"}, {out + "_count"});
  testing::cast_to(b.node("Cast", {out + "_count"}, {out}), onnx::TensorProto::FLOAT);
}

std::filesystem::path write_moonshine(const std::string& name, const MoonshineGraph& g) {
  const auto dir = model_folder(name);
  {
    ModelBuilder b;
    b.input("input_values", ElementType::Float, {1, "n"});
    if (g.encoder_mask) b.input("attention_mask", ElementType::Int64, {1, "n"});
    b.output(g.hidden_name, ElementType::Float, {1, 2, 4});
    b.initializer("encoder_states", std::vector<float>(8, 0.5f), {1, 2, 4});
    b.node("Identity", {"encoder_states"}, {g.hidden_name});
    b.write(dir / "encoder_model.onnx");
  }
  {
    ModelBuilder b;
    b.input("input_ids", ElementType::Int64, {1, 1}).input("encoder_hidden_states", ElementType::Float, {1, "t", 4});
    b.input("use_cache_branch", ElementType::Bool, {1});
    if (g.decoder_mask) b.input("encoder_attention_mask", ElementType::Int64, {1, "n"});
    b.output(g.logits_name, ElementType::Float, {});
    b.initializer("row", std::vector<float>(8 * kMsHeadSize, 0.0f), {1, 8, 1, kMsHeadSize});
    for (int layer = 0; layer < 8; ++layer) {
      for (const std::string kind : {"decoder", "encoder"}) {
        for (const std::string part : {"key", "value"}) {
          const auto suffix = std::to_string(layer) + "." + kind + "." + part;
          b.input("past_key_values." + suffix, ElementType::Float, {"p", 8, 1, kMsHeadSize});
          b.output("present." + suffix, ElementType::Float, {"q", 8, 1, kMsHeadSize});
          if (g.merged_if && kind == "encoder") continue;
          auto& concat = b.node("Concat", {"past_key_values." + suffix, "row"}, {"present." + suffix});
          vonnx::testing::set_int(concat, "axis", 0);
        }
      }
    }
    std::vector<float> table(static_cast<std::size_t>(kMsVocabulary * kMsVocabulary), 0.0f);
    for (std::int64_t fed = 0; fed < kMsVocabulary; ++fed) {
      const auto found = g.next.find(fed);
      table[static_cast<std::size_t>(fed * kMsVocabulary + (found == g.next.end() ? 2 : found->second))] = 1.0f;
    }
    const auto weights = [](const std::vector<float>& w) { return w.empty() ? std::vector<float>(kMsVocabulary, 0.0f) : w; };
    b.initializer("table", table, {kMsVocabulary, kMsVocabulary});
    b.initializer("w_decoder", weights(g.per_decoder_row), {kMsVocabulary});
    b.initializer("w_encoder", weights(g.per_encoder_row), {kMsVocabulary});
    b.initializer("w_branch", weights(g.with_cache_branch), {kMsVocabulary});
    b.node("Gather", {"table", "input_ids"}, {"looked_up"});
    first_dim_as_float(b, "past_key_values.0.decoder.key", "decoder_rows");
    first_dim_as_float(b, "past_key_values.0.encoder.key", "encoder_rows");
    if (g.merged_if) {
      b.initializer("flag_on", {1.0f}, {1}).initializer("flag_off", {0.0f}, {1});
      std::vector<std::string> outputs{"branch"};
      for (int layer = 0; layer < 8; ++layer)
        for (const std::string part : {"key", "value"}) outputs.push_back("present." + std::to_string(layer) + ".encoder." + part);
      auto& merged = b.node("If", {"use_cache_branch"}, outputs, "merged");
      for (const bool cached : {true, false}) {
        auto* attribute = merged.add_attribute();
        attribute->set_name(cached ? "then_branch" : "else_branch");
        attribute->set_type(onnx::AttributeProto::GRAPH);
        auto* branch = attribute->mutable_g();
        branch->set_name(attribute->name());
        const std::string prefix = cached ? "cached_" : "first_";
        ModelBuilder::add_node(*branch, "Identity", {cached ? "flag_on" : "flag_off"}, {prefix + "branch"});
        ModelBuilder::declare(branch->add_output(), prefix + "branch", ElementType::Float, {1});
        for (std::size_t i = 1; i < outputs.size(); ++i) {
          const std::string past = "past_key_values." + outputs[i].substr(std::string("present.").size());
          const std::string out = prefix + outputs[i];
          if (cached) {
            ModelBuilder::add_node(*branch, "Identity", {past}, {out});
          } else {
            vonnx::testing::set_int(ModelBuilder::add_node(*branch, "Concat", {past, "row"}, {out}), "axis", 0);
          }
          ModelBuilder::declare(branch->add_output(), out, ElementType::Float, {"q", 8, 1, kMsHeadSize});
        }
      }
    } else {
      testing::cast_to(b.node("Cast", {"use_cache_branch"}, {"branch"}), onnx::TensorProto::FLOAT);
    }
    b.node("Mul", {"decoder_rows", "w_decoder"}, {"by_decoder"});
    b.node("Mul", {"encoder_rows", "w_encoder"}, {"by_encoder"});
    b.node("Mul", {"branch", "w_branch"}, {"by_branch"});
    b.node("Add", {"looked_up", "by_decoder"}, {"sum1"});
    b.node("Add", {"sum1", "by_encoder"}, {"sum2"});
    b.node("Add", {"sum2", "by_branch"}, {"sum3"});
    b.initializer_i64("logits_shape", g.logits_shape, {static_cast<std::int64_t>(g.logits_shape.size())});
    b.node("Reshape", {"sum3", "logits_shape"}, {g.logits_name});
    b.write(dir / "decoder_model_merged.onnx");
  }
  write_text(dir / "tokenizer.json", g.tokenizer.empty() ? default_tokenizer() : g.tokenizer);
  return dir;
}

std::vector<float> weight_on(std::int64_t id, float value) {
  std::vector<float> w(kMsVocabulary, 0.0f);
  w[static_cast<std::size_t>(id)] = value;
  return w;
}

// 3 → 4 → 9 → 10 → 11 → 3 …: never the end id and never a repeat.
const std::map<std::int64_t, std::int64_t> kCycle{{1, 3}, {3, 4}, {4, 9}, {9, 10}, {10, 11}, {11, 3}};

TEST(MoonshineTest, DurationBoundsAndTheTokenBudget) {
  auto model = MoonshineOnnx::load(write_moonshine("budget", {.next = kCycle}));
  ASSERT_TRUE(model.has_value()) << model.error().message();
  EXPECT_EQ(model->variant(), 7);
  struct Case {
    std::size_t samples;
    std::uint64_t max_length;
    std::string text;  // "" with an error: the error's message
    bool fails = false;
  } cases[] = {
      {1600, 1, "a"},
      {1599, 1, "inference error: Audio duration must be between 0.1s and 64s, got 0.10s", true},
      {16000, 6, "a b c d e a"},
      {1'024'000, 384, ""},
      {1'024'001, 385, "inference error: Audio duration must be between 0.1s and 64s, got 64.00s", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    EXPECT_EQ(moonshine_max_length(c.samples, 7), c.max_length);
    auto result = model->transcribe(std::vector<float>(c.samples, 0.1f));
    if (c.fails) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), c.text);
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_FALSE(result->segments.has_value());
    // Five words a cycle: 384 tokens are 76 full cycles and "a b c d".
    const std::size_t words = static_cast<std::size_t>(std::count(result->text.begin(), result->text.end(), ' ')) + 1;
    EXPECT_EQ(words, c.max_length);
    if (!c.text.empty()) EXPECT_EQ(result->text, c.text);
  }
  EXPECT_EQ(moonshine_max_length(16000, 1), 13u);
  EXPECT_EQ(moonshine_max_length(16000, 5), 8u);
}

TEST(MoonshineTest, MasksAreFedOnlyWhereDeclared) {
  for (const bool encoder_mask : {false, true}) {
    for (const bool decoder_mask : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "encoder " << encoder_mask << " decoder " << decoder_mask);
      auto model = MoonshineOnnx::load(write_moonshine(
          "masks", {.next = {{1, 3}, {3, 4}}, .encoder_mask = encoder_mask, .decoder_mask = decoder_mask}));
      ASSERT_TRUE(model.has_value()) << model.error().message();
      auto result = model->transcribe(std::vector<float>(16000, 0.0f));
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(result->text, "a b");
    }
  }
}

TEST(MoonshineTest, DecodingFollowsTheCacheAndTheGuard) {
  struct Case {
    std::string name;
    MoonshineGraph graph;
    std::string text;
    bool repeat_warning = false;
  } cases[] = {
      {"end-first", {.next = {}}, ""},
      // 0.3 per decoder row lifts a above the table's 1.0 once four rows are cached (the fifth run).
      {"decoder-rows-grow", {.next = kCycle, .per_decoder_row = weight_on(3, 0.3f)}, "a b c d a a a a a a a a"},
      // The encoder entries hold the first step's one row: 0.6 stays below the table's winner.
      {"encoder-rows-fixed", {.next = kCycle, .per_encoder_row = weight_on(8, 0.6f)}, "a b c d e a b c d e a b"},
      // The branch flag is false on the first run only: the end id wins from the second.
      {"branch-after-first", {.next = kCycle, .with_cache_branch = weight_on(2, 1.5f)}, "a"},
      {"merged-branch-after-first", {.next = kCycle, .with_cache_branch = weight_on(2, 1.5f), .merged_if = true}, "a"},
      {"merged-encoder-rows-fixed", {.next = kCycle, .per_encoder_row = weight_on(8, 0.6f), .merged_if = true},
       "a b c d e a b c d e a b"},
      {"nine-equal", {.next = {{1, 3}, {3, 3}}}, "a a a a a a a a", true},
      {"first-of-equal-maxima", {.next = {{1, 4}}, .with_cache_branch = weight_on(3, 1.0f)}, "b"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = MoonshineOnnx::load(write_moonshine("decode-" + c.name, c.graph));
    ASSERT_TRUE(model.has_value()) << model.error().message();
    LogCapture log;
    auto result = model->transcribe(std::vector<float>(32000, 0.0f));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->text, c.text);
    const auto warnings = log.messages(LogLevel::Warn);
    const bool warned = std::any_of(warnings.begin(), warnings.end(), [](const std::string& m) {
      return m.find("token 3 repeated 9 consecutive times") != std::string::npos;
    });
    EXPECT_EQ(warned, c.repeat_warning);
  }
}

TEST(MoonshineTest, TextOfWordAndBytePieces) {
  struct Case {
    std::string name;
    std::map<std::int64_t, std::int64_t> next;
    std::string tokenizer;  // "" for the default one
    std::string text;
  } cases[] = {
      {"word-pieces", {{1, 3}, {3, 4}}, "", "a b"},
      {"bytes-of-the-mark", {{1, 5}, {5, 6}, {6, 7}}, "", "\u2581"},
      {"lone-byte", {{1, 3}, {3, 8}}, "", "a\uFFFD"},
      {"unknown-id-dropped", {{1, 3}, {3, 12}, {12, 4}}, "", "a b"},
      {"duplicate-id-last-key", {{1, 3}}, R"({"model": {"vocab": {"\u2581y": 3, "\u2581x": 3, "<s>": 1}}, "added_tokens": [{"id": 1, "special": true}]})", "y"},
      {"start-piece-kept-unless-special", {{1, 3}}, R"({"model": {"vocab": {"<s>": 1, "\u2581a": 3}}})", "<s> a"},
      {"added-not-special", {{1, 3}, {3, 10}},
       R"({"model": {"vocab": {"\u2581a": 3, "x": "not an id", "neg": -4}}, "added_tokens": [{"id": 10, "content": "<x>", "special": false}, {"id": 3, "special": "yes"}]})",
       "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = MoonshineOnnx::load(write_moonshine("text-" + c.name, {.next = c.next, .tokenizer = c.tokenizer}));
    ASSERT_TRUE(model.has_value()) << model.error().message();
    auto result = model->transcribe(std::vector<float>(16000, 0.0f));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->text, c.text);
  }
}

TEST(MoonshineTest, LoadAndRunFailures) {
  struct Case {
    std::string name;
    MoonshineGraph graph;
    std::string remove;  // a file taken out of the folder
    std::string message;  // "{dir}" stands for the folder
    bool at_load = true;
  } cases[] = {
      {"no-encoder", {}, "encoder_model.onnx", "model not found: {dir}/encoder_model.onnx"},
      {"no-decoder", {}, "decoder_model_merged.onnx", "model not found: {dir}/decoder_model_merged.onnx"},
      {"no-tokenizer", {}, "tokenizer.json", "model not found: {dir}/tokenizer.json"},
      {"no-model", {.tokenizer = R"({"vocab": {"a": 1}})"}, "", "config error: No vocabulary found in tokenizer.json"},
      {"no-vocab", {.tokenizer = R"({"model": {"type": "BPE"}})"}, "", "config error: No vocabulary found in tokenizer.json"},
      {"empty-vocab", {.tokenizer = R"({"model": {"vocab": {}}})"}, "", "config error: No vocabulary found in tokenizer.json"},
      {"vocab-not-object", {.tokenizer = R"({"model": {"vocab": [1, 2]}})"}, "", "config error: No vocabulary found in tokenizer.json"},
      {"no-usable-id", {.tokenizer = R"({"model": {"vocab": {"a": "1", "b": -1, "c": 2.5}}})"}, "",
       "config error: No vocabulary found in tokenizer.json"},
      {"no-hidden-state", {.hidden_name = "hidden"}, "", "inference error: Missing output: last_hidden_state", false},
      {"no-logits", {.logits_name = "scores"}, "", "inference error: Missing output: logits", false},
      {"flat-logits", {.logits_shape = {kMsVocabulary}}, "", "inference error: Unexpected logits shape [16]", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = write_moonshine("fail-" + c.name, c.graph);
    if (!c.remove.empty()) std::filesystem::remove(dir / c.remove);
    std::string expected = c.message;
    if (const auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, dir.string());
    auto model = MoonshineOnnx::load(dir);
    if (c.at_load) {
      ASSERT_FALSE(model.has_value());
      EXPECT_EQ(model.error().message(), expected);
      continue;
    }
    ASSERT_TRUE(model.has_value()) << model.error().message();
    auto result = model->transcribe(std::vector<float>(16000, 0.0f));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), expected);
    // The record stays usable after a failed run.
    EXPECT_FALSE(model->transcribe(std::vector<float>(16000, 0.0f)).has_value());
  }
}

TEST(MoonshineTest, TokenizerParseErrorsGiveTheirPosition) {
  const auto dir = write_moonshine("parse-error", {.tokenizer = "{\n  \"model\": ,}"});
  auto model = MoonshineOnnx::load(dir);
  ASSERT_FALSE(model.has_value());
  EXPECT_EQ(model.error().kind(), OnnxModelError::Kind::Config);
  EXPECT_TRUE(model.error().message().ends_with(" at line 2 column 12")) << model.error().message();

  const auto trailing = write_moonshine("parse-trailing", {.tokenizer = default_tokenizer() + " x"});
  auto rejected = MoonshineOnnx::load(trailing);
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error().kind(), OnnxModelError::Kind::Config);
}

}  // namespace
}  // namespace onnx_speech

// Streaming Moonshine: the configuration, the component file choice and the token list of a
// folder; the chunked front end and its carried state, the encoder's frame check, greedy decoding
// with its budget and guard, and the text of the pieces. On scripted components: a front end that
// gives frames holding the chunk's length, identity encoder and adapter, and a decoder whose scores
// either read the memory rows from the last one back (chunk length → token) or are a table row
// chosen by the fed token.
#include "onnx-speech/onnx/moonshine_streaming.h"

#include <algorithm>
#include <tuple>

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

constexpr std::int64_t kSsWidth = 2;       // encoder_dim = decoder_dim = head_dim; depth = nheads = 1
constexpr std::int64_t kSsVocabulary = 8;
constexpr std::int64_t kSsConv1 = 3;       // d_model_frontend
constexpr std::int64_t kSsConv2 = 2;       // c1

// The memory reader's token of a chunk length: 1,280 → 3, 440 → 4, 1 → 5; the padding row (0) → 2.
const std::vector<float> kSsCentres{-1e4f, -1e4f, 0, 1280, 440, 1, -1e4f, -1e4f};

struct StreamingGraph {
  std::int64_t frames_per_chunk = 1;
  bool sample_len_out = true;
  std::int64_t sample_buffer_out_values = 79;
  std::int64_t conv1_out_values = 0;  // > 0: conv1_buffer_out is the constant 1, 2, …, n
  std::int64_t encoder_extra = 0;     // encoded frames added (> 0) or cut (< 0)
  bool encoder_output = true;         // false: the encoder gives no "encoded"
  std::int64_t adapter_rows = 0;      // > 0: the adapter declares this fixed row count
  // The decoder reads the memory unless `next` names transitions (fed token → winner, others → 2).
  std::map<std::int64_t, std::int64_t> next;
  std::map<std::int64_t, std::int64_t> tie;  // a second winner as high as next's
  float eos_per_position = 0;                // added to the end token's score per cached position
  std::map<std::string, std::string> config;  // keys replaced ("" removes one)
  std::vector<std::string> tokens;
  std::int64_t cross_rank = 5;  // of the cross keys and values
};

std::string streaming_config(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> keys{
      {"encoder_dim", "2"}, {"decoder_dim", "2"}, {"depth", "1"},       {"nheads", "1"},
      {"head_dim", "2"},    {"vocab_size", "8"},  {"bos_id", "1"},      {"eos_id", "2"},
      {"frame_len", "80"},  {"total_lookahead", "0"}, {"d_model_frontend", "3"}, {"c1", "2"}, {"c2", "2"}};
  for (const auto& [key, value] : changes) {
    if (value.empty()) keys.erase(key);
    else keys[key] = value;
  }
  std::string json = "{";
  for (const auto& [key, value] : keys) json += (json.size() > 1 ? ", \"" : "\"") + key + "\": " + value;
  return json + "}";
}

std::string token_bytes(const std::vector<std::string>& pieces) {
  std::string bytes;
  for (const auto& piece : pieces) bytes += static_cast<char>(piece.size()) + piece;
  return bytes;
}

const std::vector<std::string> kSsPieces{"<unk>", "<s>", "</s>", "\u2581full", "\u2581rest", "\u2581one", "\u2581x", "\u2581y"};
// 3 → 4 → 5 → 6 → 7 → 3 …: never the end token, never a repeat.
const std::map<std::int64_t, std::int64_t> kSsCycle{{1, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 3}};

void write_frontend(const std::filesystem::path& path, const StreamingGraph& g) {
  ModelBuilder b;
  b.input("audio_chunk", ElementType::Float, {1, "n"}).input("sample_buffer", ElementType::Float, {1, 79});
  b.input("sample_len", ElementType::Int64, {1}).input("conv1_buffer", ElementType::Float, {1, kSsConv1, 4});
  b.input("conv2_buffer", ElementType::Float, {1, kSsConv2, 4}).input("frame_count", ElementType::Int64, {1});
  b.output("features", ElementType::Float, {1, "f", kSsWidth}).output("sample_buffer_out", ElementType::Float, {1, "k"});
  if (g.sample_len_out) b.output("sample_len_out", ElementType::Int64, {1});
  b.output("conv1_buffer_out", ElementType::Float, {1, "c"}).output("conv2_buffer_out", ElementType::Float, {1, kSsConv2, 4});
  b.output("frame_count_out", ElementType::Int64, {1});
  b.initializer("one", {1.0f}, {1}).initializer_i64("one_i", {1}, {1}).initializer_i64("two_i", {2}, {1});
  b.initializer_i64("feature_shape", {1, g.frames_per_chunk, kSsWidth}, {3});
  b.node("Shape", {"audio_chunk"}, {"chunk_shape"});
  b.node("Gather", {"chunk_shape", "one_i"}, {"chunk_n"});
  testing::cast_to(b.node("Cast", {"chunk_n"}, {"chunk_length"}), onnx::TensorProto::FLOAT);
  b.node("Expand", {"chunk_length", "feature_shape"}, {"features"});
  if (g.sample_buffer_out_values == 79) {
    b.node("Add", {"sample_buffer", "one"}, {"sample_buffer_out"});
  } else {
    b.initializer("short_buffer", std::vector<float>(static_cast<std::size_t>(g.sample_buffer_out_values), 1.0f),
                  {1, g.sample_buffer_out_values});
    b.node("Identity", {"short_buffer"}, {"sample_buffer_out"});
  }
  if (g.sample_len_out) b.node("Add", {"sample_len", "two_i"}, {"sample_len_out"});
  if (g.conv1_out_values > 0) {
    std::vector<float> counting(static_cast<std::size_t>(g.conv1_out_values));
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<float>(i + 1);
    b.initializer("counting", counting, {1, g.conv1_out_values});
    b.node("Identity", {"counting"}, {"conv1_buffer_out"});
  } else {
    b.node("Add", {"conv1_buffer", "one"}, {"conv1_buffer_out"});
  }
  b.node("Add", {"conv2_buffer", "one"}, {"conv2_buffer_out"});
  b.node("Add", {"frame_count", "one_i"}, {"frame_count_out"});
  b.write(path);
}

void write_encoder_and_adapter(const std::filesystem::path& dir, const StreamingGraph& g) {
  {
    ModelBuilder b;
    b.input("features", ElementType::Float, {1, "t", kSsWidth});
    const std::string out = g.encoder_output ? "encoded" : "hidden";
    b.output(out, ElementType::Float, {1, "u", kSsWidth});
    if (g.encoder_extra > 0) {
      b.initializer("extra", std::vector<float>(static_cast<std::size_t>(g.encoder_extra * kSsWidth), 999.0f),
                    {1, g.encoder_extra, kSsWidth});
      vonnx::testing::set_int(b.node("Concat", {"features", "extra"}, {out}), "axis", 1);
    } else if (g.encoder_extra < 0) {
      b.initializer_i64("start", {0}, {1}).initializer_i64("end", {g.encoder_extra}, {1}).initializer_i64("axis", {1}, {1});
      b.node("Slice", {"features", "start", "end", "axis"}, {out});
    } else {
      b.node("Identity", {"features"}, {out});
    }
    b.write(dir / "encoder.onnx");
  }
  ModelBuilder b;
  const vonnx::testing::Dim rows = g.adapter_rows > 0 ? vonnx::testing::Dim(g.adapter_rows) : vonnx::testing::Dim("t");
  b.input("encoded", ElementType::Float, {1, rows, kSsWidth}).input("pos_offset", ElementType::Int64, {1});
  b.output("memory", ElementType::Float, {1, "t", kSsWidth});
  // An offset other than 0 would move every row off its chunk length.
  b.initializer("offset_scale", {-1280.0f}, {1});
  testing::cast_to(b.node("Cast", {"pos_offset"}, {"offset"}), onnx::TensorProto::FLOAT);
  b.node("Mul", {"offset", "offset_scale"}, {"shift"});
  b.node("Add", {"encoded", "shift"}, {"memory"});
  b.write(dir / "adapter.onnx");
}

// The keys and values are the memory rows and a padding row of zeros.
void write_cross_kv(const std::filesystem::path& path, const StreamingGraph& g) {
  ModelBuilder b;
  b.input("memory", ElementType::Float, {1, "t", kSsWidth});
  b.output("k_cross", ElementType::Float, {}).output("v_cross", ElementType::Float, {});
  b.initializer("padding", std::vector<float>(kSsWidth, 0.0f), {1, 1, kSsWidth});
  vonnx::testing::set_int(b.node("Concat", {"memory", "padding"}, {"padded"}), "axis", 1);
  if (g.cross_rank == 5) b.initializer_i64("cache_shape", {1, 1, 1, -1, kSsWidth}, {5});
  else b.initializer_i64("cache_shape", {1, -1, kSsWidth}, {3});
  b.node("Reshape", {"padded", "cache_shape"}, {"k_cross"});
  b.node("Identity", {"k_cross"}, {"v_cross"});
  b.write(path);
}

void write_decoder(const std::filesystem::path& path, const StreamingGraph& g) {
  ModelBuilder b;
  b.input("token", ElementType::Int64, {1, 1});
  for (const std::string name : {"k_self", "v_self"}) b.input(name, ElementType::Float, {1, 1, 1, "s", kSsWidth});
  for (const std::string name : {"out_k_cross", "out_v_cross"}) b.input(name, ElementType::Float, {1, 1, 1, "p", kSsWidth});
  b.output("logits", ElementType::Float, {});
  b.output("out_k_self", ElementType::Float, {1, 1, 1, "q", kSsWidth}).output("out_v_self", ElementType::Float, {1, 1, 1, "q", kSsWidth});
  b.initializer("row", std::vector<float>(kSsWidth, 0.0f), {1, 1, 1, 1, kSsWidth});
  vonnx::testing::set_int(b.node("Concat", {"k_self", "row"}, {"out_k_self"}), "axis", 3);
  vonnx::testing::set_int(b.node("Concat", {"v_self", "row"}, {"out_v_self"}), "axis", 3);
  // The cached positions s as a float [1] and as an index.
  b.initializer_i64("at3", {3}, {1});
  b.node("Shape", {"k_self"}, {"self_shape"});
  b.node("Gather", {"self_shape", "at3"}, {"positions"});
  testing::cast_to(b.node("Cast", {"positions"}, {"positions_f"}), onnx::TensorProto::FLOAT);

  std::vector<float> table(static_cast<std::size_t>(kSsVocabulary * kSsVocabulary), 0.0f);
  if (!g.next.empty()) {
    for (std::int64_t fed = 0; fed < kSsVocabulary; ++fed) {
      const auto found = g.next.find(fed);
      table[static_cast<std::size_t>(fed * kSsVocabulary + (found == g.next.end() ? 2 : found->second))] = 1.0f;
      if (const auto tie = g.tie.find(fed); tie != g.tie.end()) table[static_cast<std::size_t>(fed * kSsVocabulary + tie->second)] = 1.0f;
    }
  }
  b.initializer("table", table, {kSsVocabulary, kSsVocabulary});
  b.node("Gather", {"table", "token"}, {"looked_up"});
  std::vector<float> eos(kSsVocabulary, 0.0f);
  eos[2] = g.eos_per_position;
  b.initializer("eos_weight", eos, {kSsVocabulary});
  b.node("Mul", {"positions_f", "eos_weight"}, {"by_position"});
  b.node("Add", {"looked_up", "by_position"}, {"scored"});
  if (g.next.empty()) {
    // The memory row at p − 2 − s (the last real row first; −1, the padding row, after the first).
    b.initializer_i64("two_back", {2}, {1});
    b.node("Shape", {"out_k_cross"}, {"cross_shape"});
    b.node("Gather", {"cross_shape", "at3"}, {"cross_positions"});
    b.node("Sub", {"cross_positions", "two_back"}, {"last_row"});
    b.node("Sub", {"last_row", "positions"}, {"row_index"});
    vonnx::testing::set_int(b.node("Gather", {"out_k_cross", "row_index"}, {"memory_row"}), "axis", 3);
    vonnx::testing::set_int(b.node("ReduceMax", {"memory_row"}, {"chunk_value"}), "keepdims", 0);
    b.initializer("centres", kSsCentres, {kSsVocabulary});
    b.node("Sub", {"chunk_value", "centres"}, {"distance"});
    b.node("Mul", {"distance", "distance"}, {"squared"});
    b.node("Neg", {"squared"}, {"closeness"});
    b.node("Add", {"scored", "closeness"}, {"scores"});
  } else {
    b.node("Identity", {"scored"}, {"scores"});
  }
  b.initializer_i64("logits_shape", {1, 1, kSsVocabulary}, {3});
  b.node("Reshape", {"scores", "logits_shape"}, {"logits"});
  b.write(path);
}

std::filesystem::path write_streaming(const std::string& name, const StreamingGraph& g = {}) {
  const auto dir = model_folder("streaming-" + name);
  write_frontend(dir / "frontend.onnx", g);
  write_encoder_and_adapter(dir, g);
  write_cross_kv(dir / "cross_kv.onnx", g);
  write_decoder(dir / "decoder_kv.onnx", g);
  write_text(dir / "streaming_config.json", streaming_config(g.config));
  write_text(dir / "tokenizer.bin", token_bytes(g.tokens.empty() ? kSsPieces : g.tokens));
  return dir;
}

std::string with_dir(std::string text, const std::filesystem::path& dir) {
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.string());
  return text;
}

std::string repeated(const std::string& word, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? " " : "") + word;
  return out;
}

// One transcription of `samples` equal samples on a folder of `graph`: its text, or its error.
struct RunCase {
  std::string name;
  StreamingGraph graph;
  std::size_t samples;
  std::string text;  // the error's message when `fails`
  bool repeat_warning = false;
  bool fails = false;
};

void check_run(const RunCase& c) {
  SCOPED_TRACE(c.name);
  auto model = MoonshineStreamingOnnx::load(write_streaming("run-" + c.name, c.graph), Quantization::None);
  ASSERT_TRUE(model.has_value()) << model.error().message();
  LogCapture log;
  auto result = model->transcribe(std::vector<float>(c.samples, 0.25f));
  if (c.fails) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.text);
    return;
  }
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->text, c.text);
  EXPECT_FALSE(result->segments.has_value());
  const auto warnings = log.messages(LogLevel::Warn);
  const bool warned = std::find(warnings.begin(), warnings.end(),
                                "Greedy decode: token 3 repeated 9 consecutive times, stopping") != warnings.end();
  EXPECT_EQ(warned, c.repeat_warning);
}

TEST(MoonshineStreamingTest, ConfigurationValuesAndTheirRejections) {
  struct Case {
    std::string name;
    std::string config;         // the file's text; "-" for no file
    std::uint64_t max_seq_len;  // 0 with an error
    std::string error;          // "{dir}" stands for the folder
  } cases[] = {
      {"default-length", streaming_config({}), 448, ""},
      {"zero-length", streaming_config({{"max_seq_len", "0"}}), 448, ""},
      {"given-length", streaming_config({{"max_seq_len", "200"}}), 200, ""},
      {"unknown-keys-ignored", streaming_config({{"extra", "[1]"}, {"c2", "\"three\""}}), 448, ""},
      {"fraction", streaming_config({{"depth", "6.0"}}), 0,
       "config error: Invalid streaming config: depth, decoder_dim, and vocab_size must be > 0"},
      {"string", streaming_config({{"decoder_dim", "\"2\""}}), 0,
       "config error: Invalid streaming config: depth, decoder_dim, and vocab_size must be > 0"},
      {"beyond-signed", streaming_config({{"vocab_size", "18446744073709551615"}}), 0,
       "config error: Invalid streaming config: depth, decoder_dim, and vocab_size must be > 0"},
      {"array", "[1, 2, 3]", 0, "config error: Invalid streaming config: depth, decoder_dim, and vocab_size must be > 0"},
      {"negative", streaming_config({{"eos_id", "-1"}}), 0, "config error: Invalid streaming config: eos_id is out of range"},
      // Four columns of these channels would not fit in 64 signed bits.
      {"huge-state", streaming_config({{"c1", "4611686018427387904"}}), 0, "config error: Invalid streaming config: c1 is out of range"},
      {"no-file", "-", 0, "model not found: {dir}/streaming_config.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = write_streaming("config-" + c.name);
    if (c.config == "-") std::filesystem::remove(dir / "streaming_config.json");
    else write_text(dir / "streaming_config.json", c.config);
    auto model = MoonshineStreamingOnnx::load(dir, Quantization::None);
    if (!c.error.empty()) {
      ASSERT_FALSE(model.has_value());
      EXPECT_EQ(model.error().message(), with_dir(c.error, dir));
      continue;
    }
    ASSERT_TRUE(model.has_value()) << model.error().message();
    EXPECT_EQ(model->config().max_seq_len, c.max_seq_len);
    EXPECT_EQ(model->config().d_model_frontend, 3u);
    EXPECT_EQ(model->config().frame_len, 80u);
  }

  // A bad configuration is reported before any component file is looked at.
  const auto bare = model_folder("streaming-config-only");
  write_text(bare / "streaming_config.json", streaming_config({{"vocab_size", ""}}));
  LogCapture log;
  auto model = MoonshineStreamingOnnx::load(bare, Quantization::None);
  ASSERT_FALSE(model.has_value());
  EXPECT_EQ(model.error().message(), "config error: Invalid streaming config: depth, decoder_dim, and vocab_size must be > 0");
  EXPECT_TRUE(log.messages(LogLevel::Info).empty());

  write_text(bare / "streaming_config.json", "{\n  \"depth\": 1,\n  x}");
  auto unparsed = MoonshineStreamingOnnx::load(bare, Quantization::None);
  ASSERT_FALSE(unparsed.has_value());
  EXPECT_EQ(unparsed.error().kind(), OnnxModelError::Kind::Config);
  EXPECT_TRUE(unparsed.error().message().starts_with("config error: [json.exception.parse_error")) << unparsed.error().message();
  EXPECT_TRUE(unparsed.error().message().ends_with(" at line 3 column 3")) << unparsed.error().message();
}

TEST(MoonshineStreamingTest, ComponentFilesByPrecision) {
  const auto dir = write_streaming("components");
  {
    LogCapture log;
    ASSERT_TRUE(MoonshineStreamingOnnx::load(dir, Quantization::None).has_value());
    std::vector<std::string> chosen;
    for (const auto& m : log.messages(LogLevel::Info))
      if (m.starts_with("Loading streaming model component: ") || m.starts_with("Loaded streaming model")) chosen.push_back(m);
    std::vector<std::string> expected;
    for (const std::string name : {"frontend", "encoder", "adapter", "cross_kv", "decoder_kv"})
      expected.push_back("Loading streaming model component: " + (dir / (name + ".onnx")).string());
    expected.push_back("Loaded streaming model from " + dir.string());
    EXPECT_EQ(chosen, expected);
  }

  // Files present → the one chosen for the front end, by precision.
  struct Case {
    Quantization quantization;
    std::vector<std::string> present;
    std::string chosen;  // "" when none is found
  } cases[] = {
      {Quantization::Int8, {"frontend.int8.ort", "frontend.ort", "frontend.int8.onnx", "frontend.onnx"}, "frontend.int8.ort"},
      {Quantization::Int8, {"frontend.ort", "frontend.int8.onnx", "frontend.onnx"}, "frontend.ort"},
      {Quantization::Int8, {"frontend.int8.onnx", "frontend.onnx"}, "frontend.int8.onnx"},
      {Quantization::Int8, {"frontend.onnx"}, "frontend.onnx"},
      {Quantization::Int4, {"frontend.int8.onnx", "frontend.int4.onnx", "frontend.onnx"}, "frontend.int4.onnx"},
      {Quantization::Fp16, {"frontend.int8.onnx", "frontend.fp16.onnx"}, "frontend.fp16.onnx"},
      {Quantization::None, {"frontend.ort", "frontend.onnx"}, "frontend.ort"},
      {Quantization::None, {"frontend.int8.onnx"}, ""},
      {Quantization::Int8, {}, ""},
  };
  const auto model_file = dir / "frontend.onnx";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.present.size());
    const auto folder = model_folder("streaming-precision");
    for (const auto& file : c.present) {
      if (file.ends_with(".onnx")) std::filesystem::copy_file(model_file, folder / file);
      else write_text(folder / file, "not an ONNX file");
    }
    LogCapture log;
    auto session = load_streaming_component(folder, c.quantization, "frontend");
    const auto chosen = folder / c.chosen;
    if (c.chosen.empty()) {
      ASSERT_FALSE(session.has_value());
      const std::string first = c.quantization == Quantization::None ? "frontend.ort" : "frontend.int8.ort";
      EXPECT_EQ(session.error().message(), "model not found: " + (folder / first).string());
      continue;
    }
    const auto info = log.messages(LogLevel::Info);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.front(), "Loading streaming model component: " + chosen.string());
    if (c.chosen.ends_with(".ort")) {
      ASSERT_FALSE(session.has_value());
      EXPECT_EQ(session.error().message(), "inference error: unsupported model format: .ort file " + chosen.string());
    } else {
      EXPECT_TRUE(session.has_value()) << session.error().message();
    }
  }

  // A front end only in its int8 form stops the plain load before the encoder is looked at.
  const auto int8_only = write_streaming("int8-front-end");
  std::filesystem::rename(int8_only / "frontend.onnx", int8_only / "frontend.int8.onnx");
  std::filesystem::remove(int8_only / "encoder.onnx");
  LogCapture log;
  auto model = MoonshineStreamingOnnx::load(int8_only, Quantization::None);
  ASSERT_FALSE(model.has_value());
  EXPECT_EQ(model.error().message(), "model not found: " + (int8_only / "frontend.ort").string());
  EXPECT_TRUE(log.messages(LogLevel::Info).empty());

  const auto no_tokens = write_streaming("no-tokens");
  std::filesystem::remove(no_tokens / "tokenizer.bin");
  auto tokenless = MoonshineStreamingOnnx::load(no_tokens, Quantization::None);
  ASSERT_FALSE(tokenless.has_value());
  EXPECT_EQ(tokenless.error().message(), "model not found: " + (no_tokens / "tokenizer.bin").string());
}

TEST(MoonshineStreamingTest, TokenListRecords) {
  const std::string long_piece(131, 'z');
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> tokens;  // empty with the error
  } cases[] = {
      {"three-records", std::string("\x02hi\x00\x83\x01", 6) + long_piece, {"hi", "", long_piece}},
      {"cut-header", std::string("\x01" "a\x01" "b\x85", 5), {"a", "b"}},
      {"cut-piece", std::string("\x01" "a\x03" "bc", 5), {"a"}},
      {"longest", std::string("\xFF\xFF", 2) + std::string(32767, 'q'), {std::string(32767, 'q')}},
      {"empty", "", {}},
      {"first-cut", "\x05" "ab", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = model_folder("streaming-tokens-" + c.name);
    write_text(dir / "tokenizer.bin", c.bytes);
    auto tokens = load_streaming_tokens(dir);
    if (c.tokens.empty()) {
      ASSERT_FALSE(tokens.has_value());
      EXPECT_EQ(tokens.error().message(), "config error: No tokens found in tokenizer.bin");
    } else {
      ASSERT_TRUE(tokens.has_value()) << tokens.error().message();
      EXPECT_EQ(*tokens, c.tokens);
    }
  }
}

TEST(MoonshineStreamingTest, FrontEndChunksAndTheEncodersFrames) {
  const RunCase cases[] = {
      // The memory is read from its last row back, within the budget of ceil(seconds × 6.5) tokens.
      {"3000-samples", {}, 3000, "rest full"},
      {"1280-samples", {}, 1280, "full"},
      {"1281-samples", {}, 1281, "one"},
      // A run would fail on the missing output: an empty recording runs no component.
      {"empty", {.sample_len_out = false}, 0, ""},
      // An encoder run would fail: chunks without frames never reach it.
      {"no-frames", {.frames_per_chunk = 0, .encoder_output = false}, 16000, ""},
      {"no-sample-len", {.sample_len_out = false}, 1280, "inference error: Missing output: sample_len_out", false, true},
      {"no-encoded", {.encoder_output = false}, 1280, "inference error: Missing output: encoded", false, true},
      {"short-sample-buffer", {.sample_buffer_out_values = 10}, 1280,
       "inference error: Missing values in output sample_buffer_out: need 79, have 10", false, true},
      {"encoder-49-of-50", {.encoder_extra = -1}, 50 * 1280,
       "inference error: Encoder window misaligned: start=0, new_frames=50, total=49", false, true},
      // The adapter declares exactly 50 rows; the guard ends the run of equal tokens.
      {"encoder-51-of-50", {.encoder_extra = 1, .adapter_rows = 50}, 50 * 1280, repeated("full", 8), true},
  };
  for (const auto& c : cases) check_run(c);
}

TEST(MoonshineStreamingTest, TheFrontEndsStateIsCarriedAndFitted) {
  auto model = MoonshineStreamingOnnx::load(write_streaming("state"), Quantization::None);
  ASSERT_TRUE(model.has_value()) << model.error().message();
  StreamingRunState state = model->new_run_state();
  const std::vector<float> chunk(440, 0.0f);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(model->run_frontend_chunk(state, chunk).has_value());
  EXPECT_EQ(state.sample_buffer, std::vector<float>(79, 3.0f));
  EXPECT_EQ(state.sample_len, 6);
  EXPECT_EQ(state.frame_count, 3);
  EXPECT_EQ(state.conv1_buffer, std::vector<float>(kSsConv1 * 4, 3.0f));
  EXPECT_EQ(state.conv2_buffer, std::vector<float>(kSsConv2 * 4, 3.0f));
  EXPECT_EQ(state.feature_frames, 3);
  EXPECT_EQ(state.features, std::vector<float>(3 * kSsWidth, 440.0f));

  // conv1_buffer_out holding 5 or 20 values: padded with zeros, or cut, to 3 × 4.
  for (const std::int64_t values : {5, 20}) {
    SCOPED_TRACE(values);
    auto fitted = MoonshineStreamingOnnx::load(write_streaming("conv-fit", {.conv1_out_values = values}), Quantization::None);
    ASSERT_TRUE(fitted.has_value()) << fitted.error().message();
    StreamingRunState s = fitted->new_run_state();
    ASSERT_TRUE(fitted->run_frontend_chunk(s, chunk).has_value());
    std::vector<float> expected(kSsConv1 * 4, 0.0f);
    for (std::int64_t i = 0; i < std::min<std::int64_t>(values, kSsConv1 * 4); ++i) expected[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    EXPECT_EQ(s.conv1_buffer, expected);
  }

  // Without "sample_len_out" the chunk's features and kept samples were already taken.
  auto partial = MoonshineStreamingOnnx::load(write_streaming("partial", {.sample_len_out = false}), Quantization::None);
  ASSERT_TRUE(partial.has_value()) << partial.error().message();
  StreamingRunState s = partial->new_run_state();
  auto failed = partial->run_frontend_chunk(s, chunk);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "inference error: Missing output: sample_len_out");
  EXPECT_EQ(s.feature_frames, 1);
  EXPECT_EQ(s.sample_buffer, std::vector<float>(79, 1.0f));
  EXPECT_EQ(s.sample_len, 0);
}

TEST(MoonshineStreamingTest, TheTokenBudget) {
  const std::tuple<std::size_t, std::uint64_t, std::uint64_t> cases[] = {
      {16000, 448, 7}, {32000, 448, 13}, {120 * 16000, 448, 448}, {120 * 16000, 200, 200}, {0, 448, 0}, {1, 448, 1},
  };
  for (const auto& [samples, limit, budget] : cases) EXPECT_EQ(streaming_max_tokens(samples, limit), budget) << samples;
}

TEST(MoonshineStreamingTest, GreedyDecodingWithItsBudgetAndGuard) {
  const RunCase cases[] = {
      {"end-first", {.next = {{0, 2}}}, 32000, ""},
      {"budget-one-second", {.next = kSsCycle}, 16000, "full rest one x y full rest"},
      {"budget-two-seconds", {.next = kSsCycle}, 32000, "full rest one x y full rest one x y full rest one"},
      {"max-seq-len", {.next = kSsCycle, .config = {{"max_seq_len", "4"}}}, 32000, "full rest one x"},
      {"nine-equal", {.next = {{1, 3}, {3, 3}}}, 32000, repeated("full", 8), true},
      // The end token's score passes the table's 1.0 once eight positions are cached.
      {"end-after-eight", {.next = {{1, 3}, {3, 3}}, .eos_per_position = 0.13f}, 32000, repeated("full", 8)},
      {"tie-lower-index", {.next = {{1, 4}}, .tie = {{1, 3}}}, 32000, "full"},
      {"short-logits", {.next = kSsCycle, .config = {{"vocab_size", "20"}}}, 16000,
       "inference error: Missing values in output logits: need 20, have 8", false, true},
      {"flat-cross-keys", {.next = kSsCycle, .cross_rank = 3}, 16000,
       "inference error: Missing values in output k_cross: need 4, have 3", false, true},
  };
  for (const auto& c : cases) check_run(c);
}

TEST(MoonshineStreamingTest, TextOfThePieces) {
  const std::vector<std::string> pieces{"<unk>", "<s>",  "</s>", "\u2581Hello", "\u2581world", "<>", "<x>",
                                        "\xE2\x96", "\xFF", "a",   " \u3000", "", "\u2581"};
  auto model = MoonshineStreamingOnnx::load(write_streaming("text", {.tokens = pieces}), Quantization::None);
  ASSERT_TRUE(model.has_value()) << model.error().message();
  EXPECT_EQ(model->tokens().size(), pieces.size());
  struct Case {
    std::vector<std::int64_t> ids;
    std::string text;
  } cases[] = {
      {{3, 4}, "Hello world"},
      {{1, 3, 2, 0}, "Hello"},            // markers of three or more bytes are left out
      {{3, 13, 99, -1, 4}, "Hello world"},  // ids outside the list are skipped
      {{5, 6}, "<>"},
      {{7, 9}, "\uFFFDa"},                // a cut sequence, then a letter
      {{8}, "\uFFFD"},
      {{10, 9, 11, 10}, "a"},            // Unicode white space trimmed at both ends
      {{12, 12, 9}, "a"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model->streaming_tokens_to_text(c.ids), c.text) << ::testing::PrintToString(c.ids);
    EXPECT_EQ(streaming_pieces_to_text(model->token_pieces(c.ids)), c.text);
  }
}

}  // namespace
}  // namespace onnx_speech

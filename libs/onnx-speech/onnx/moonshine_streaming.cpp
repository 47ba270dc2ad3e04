// Streaming Moonshine: the configuration, the component files and the token list of a model
// folder, the chunked front end, the encoder and adapter, the cross-attention keys and values, and
// greedy decoding over the growing self-attention cache.
//
// Every size the run reads from an output (rows × width, layers × heads × positions × head size)
// is computed in 64 bits and checked against what the output holds: an output with fewer values,
// or fewer dimensions than are read, or a size that overflows, is Inference "Missing values in
// output {name}: need {}, have {}" (dimensions counted when a dimension is missing, 2^64 − 1
// needed when the size overflows).
#include "onnx-speech/onnx/moonshine_streaming.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>

#include <fmt/format.h>

#include "onnx-speech/decode/greedy.h"
#include "onnx-speech/decode/sentencepiece.h"
#include "onnx-speech/log.h"
#include "onnx-speech/onnx/model_files.h"
#include "onnx-speech/onnx/text_rules.h"

namespace onnx_speech {

namespace {

constexpr std::string_view kStreamingTarget = "onnx_speech::onnx::moonshine_streaming";
constexpr std::uint64_t kDefaultMaxSeqLen = 448;
constexpr float kStreamingTokensPerSecond = 6.5f;
constexpr std::uint64_t kConvColumns = 4;
constexpr std::uint32_t kRepeatLimit = 8;
constexpr std::array<std::string_view, 5> kComponents = {"frontend", "encoder", "adapter", "cross_kv", "decoder_kv"};

constexpr std::uint64_t kOverflow = std::numeric_limits<std::uint64_t>::max();

// The product, or kOverflow when it does not fit.
std::uint64_t checked_product(std::initializer_list<std::uint64_t> factors) {
  std::uint64_t product = 1;
  for (const std::uint64_t f : factors) {
    if (f != 0 && product > kOverflow / f) return kOverflow;
    product *= f;
  }
  return product;
}

OnnxModelError missing_values(std::string_view name, std::uint64_t need, std::uint64_t have) {
  return OnnxModelError::inference(fmt::format("Missing values in output {}: need {}, have {}", name, need, have));
}

// Fails unless the output has at least `dims` dimensions.
OnnxResult<void> require_dims(std::string_view name, const vonnx::Shape& shape, std::size_t dims) {
  if (shape.size() < dims) return std::unexpected(missing_values(name, dims, shape.size()));
  return {};
}

// The first `count` values of an output; an output that holds fewer (or a count that overflowed)
// fails.
OnnxResult<std::span<const float>> first_values(std::string_view name, const OutputArray<float>& output, std::uint64_t count) {
  if (count == kOverflow || output.values.size() < count) return std::unexpected(missing_values(name, count, output.values.size()));
  return std::span<const float>(output.values.data(), static_cast<std::size_t>(count));
}

// The first value of an integer output.
OnnxResult<std::int64_t> first_int(const vonnx::RunOutputs& outputs, std::string_view name) {
  auto array = output_ints(outputs, name);
  if (!array) return std::unexpected(array.error());
  if (array->values.empty()) return std::unexpected(missing_values(name, 1, 0));
  return array->values.front();
}

// Exactly `count` values: the first of `values`, then zeros.
std::vector<float> fitted(std::span<const float> values, std::size_t count) {
  std::vector<float> out(count, 0.0f);
  std::copy_n(values.begin(), std::min(count, values.size()), out.begin());
  return out;
}

std::int64_t as_dim(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// A configuration value: a JSON integer that fits 64 signed bits, else 0; a negative one fails.
OnnxResult<std::uint64_t> config_value(const nlohmann::json& root, std::string_view key) {
  if (!root.is_object()) return 0;
  const auto found = root.find(key);
  if (found == root.end() || !found->is_number_integer()) return 0;
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? value : 0;
  }
  const auto value = found->get<std::int64_t>();
  if (value < 0) return std::unexpected(OnnxModelError::config(fmt::format("Invalid streaming config: {} is out of range", key)));
  return static_cast<std::uint64_t>(value);
}

OnnxResult<StreamingConfig> load_streaming_config(const std::filesystem::path& dir) {
  auto root = read_json_file(dir / "streaming_config.json");
  if (!root) return std::unexpected(root.error());
  StreamingConfig c;
  const std::pair<std::string_view, std::uint64_t*> fields[] = {
      {"encoder_dim", &c.encoder_dim}, {"decoder_dim", &c.decoder_dim},
      {"depth", &c.depth},             {"nheads", &c.nheads},
      {"head_dim", &c.head_dim},       {"vocab_size", &c.vocab_size},
      {"bos_id", &c.bos_id},           {"eos_id", &c.eos_id},
      {"frame_len", &c.frame_len},     {"total_lookahead", &c.total_lookahead},
      {"d_model_frontend", &c.d_model_frontend}, {"c1", &c.c1},
      {"c2", &c.c2},                   {"max_seq_len", &c.max_seq_len}};
  for (const auto& [key, field] : fields) {
    auto value = config_value(*root, key);
    if (!value) return std::unexpected(value.error());
    *field = *value;
  }
  // The front end's states hold four columns of these channels: their sizes must fit.
  for (const auto& [key, channels] : {std::pair{"d_model_frontend", c.d_model_frontend}, std::pair{"c1", c.c1}}) {
    if (checked_product({channels, kConvColumns}) > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(OnnxModelError::config(fmt::format("Invalid streaming config: {} is out of range", key)));
    }
  }
  if (c.max_seq_len == 0) c.max_seq_len = kDefaultMaxSeqLen;
  if (c.decoder_dim == 0 || c.depth == 0 || c.vocab_size == 0) {
    return std::unexpected(
        OnnxModelError::config("Invalid streaming config: depth, decoder_dim, and vocab_size must be > 0"));
  }
  return c;
}

std::string_view streaming_label(Quantization quantization) {
  switch (quantization) {
    case Quantization::Fp16: return "fp16";
    case Quantization::Int4: return "int4";
    default: return "int8";
  }
}

// A float tensor of `shape` holding the first values of `values` (which hold at least that many).
vonnx::Tensor float_tensor(std::span<const float> values, vonnx::Shape shape) {
  const auto count = static_cast<std::size_t>(vonnx::element_count(shape));
  return vonnx::Tensor::from(values.first(count), std::move(shape));
}

vonnx::Tensor int_tensor(std::int64_t value, vonnx::Shape shape) {
  return vonnx::Tensor::from(std::vector<std::int64_t>{value}, std::move(shape));
}

// A key and value cache output pair of [depth, 1, nheads, positions, head_dim], positions taken
// from the keys' fourth dimension: the first depth × nheads × positions × head_dim values of each.
OnnxResult<void> take_cache(const vonnx::RunOutputs& outputs, std::string_view key_name, std::string_view value_name,
                            const StreamingConfig& c, vonnx::Tensor& keys, vonnx::Tensor& values, std::int64_t& positions) {
  auto k = output_floats(outputs, key_name);
  if (!k) return std::unexpected(k.error());
  if (auto dims = require_dims(key_name, k->shape, 4); !dims) return dims;
  const std::int64_t p = k->shape[3];
  const std::uint64_t n = checked_product({c.depth, c.nheads, static_cast<std::uint64_t>(p), c.head_dim});
  auto key_values = first_values(key_name, *k, n);
  if (!key_values) return std::unexpected(key_values.error());
  auto v = output_floats(outputs, value_name);
  if (!v) return std::unexpected(v.error());
  auto value_values = first_values(value_name, *v, n);
  if (!value_values) return std::unexpected(value_values.error());
  const vonnx::Shape shape{as_dim(c.depth), 1, as_dim(c.nheads), p, as_dim(c.head_dim)};
  keys = float_tensor(*key_values, shape);
  values = float_tensor(*value_values, shape);
  positions = p;
  return {};
}

}  // namespace

OnnxResult<std::vector<std::string>> load_streaming_tokens(const std::filesystem::path& dir) {
  auto bytes = read_model_file(dir / "tokenizer.bin");
  if (!bytes) return std::unexpected(bytes.error());
  const std::string_view data = *bytes;
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < data.size()) {
    const auto b0 = static_cast<unsigned char>(data[at]);
    std::size_t header = 1, length = b0;
    if (b0 >= 128) {
      if (at + 1 >= data.size()) break;
      header = 2;
      length = static_cast<std::size_t>(static_cast<unsigned char>(data[at + 1])) * 128 + (b0 - 128);
    }
    if (data.size() - at - header < length) break;
    tokens.emplace_back(data.substr(at + header, length));
    at += header + length;
  }
  if (tokens.empty()) return std::unexpected(OnnxModelError::config("No tokens found in tokenizer.bin"));
  return tokens;
}

OnnxResult<vonnx::Session> load_streaming_component(const std::filesystem::path& dir, Quantization quantization,
                                                    std::string_view name) {
  std::vector<std::filesystem::path> candidates;
  if (quantization == Quantization::None) {
    candidates = {dir / fmt::format("{}.ort", name), dir / fmt::format("{}.onnx", name)};
  } else {
    const std::string_view label = streaming_label(quantization);
    candidates = {dir / fmt::format("{}.{}.ort", name, label), dir / fmt::format("{}.ort", name),
                  dir / fmt::format("{}.{}.onnx", name, label), dir / fmt::format("{}.onnx", name)};
  }
  const auto chosen = std::find_if(candidates.begin(), candidates.end(), [](const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  });
  if (chosen == candidates.end()) return std::unexpected(OnnxModelError::model_not_found(candidates.front()));
  log(LogLevel::Info, kStreamingTarget, "Loading streaming model component: {}", chosen->string());
  if (chosen->extension() == ".ort") {
    return std::unexpected(OnnxModelError::inference(fmt::format("unsupported model format: .ort file {}", chosen->string())));
  }
  return build_session(*chosen, 0);
}

std::uint64_t streaming_max_tokens(std::size_t sample_count, std::uint64_t max_seq_len) {
  return std::min(max_seq_len, greedy_token_budget(sample_count, kStreamingTokensPerSecond));
}

std::string streaming_pieces_to_text(std::span<const std::string> pieces) {
  std::string bytes;
  for (const std::string& piece : pieces) {
    if (piece.size() >= 3 && piece.front() == '<' && piece.back() == '>') continue;
    bytes += piece;
  }
  return std::string(trim_unicode_white(sentencepiece_to_text(utf8_lossy(bytes))));
}

MoonshineStreamingOnnx::MoonshineStreamingOnnx(std::vector<vonnx::Session> sessions, std::vector<std::string> tokens,
                                               const StreamingConfig& config)
    : frontend_(std::move(sessions[0])),
      encoder_(std::move(sessions[1])),
      adapter_(std::move(sessions[2])),
      cross_kv_(std::move(sessions[3])),
      decoder_kv_(std::move(sessions[4])),
      tokens_(std::move(tokens)),
      config_(config) {}

OnnxResult<MoonshineStreamingOnnx> MoonshineStreamingOnnx::load(const std::filesystem::path& dir, Quantization quantization) {
  auto config = load_streaming_config(dir);
  if (!config) return std::unexpected(config.error());
  std::vector<vonnx::Session> sessions;
  for (const std::string_view name : kComponents) {
    auto session = load_streaming_component(dir, quantization, name);
    if (!session) return std::unexpected(session.error());
    sessions.push_back(std::move(*session));
  }
  auto tokens = load_streaming_tokens(dir);
  if (!tokens) return std::unexpected(tokens.error());
  log(LogLevel::Info, kStreamingTarget, "Loaded streaming model from {}", dir.string());
  return MoonshineStreamingOnnx(std::move(sessions), std::move(*tokens), *config);
}

StreamingRunState MoonshineStreamingOnnx::new_run_state() const {
  StreamingRunState state;
  state.sample_buffer.assign(kStreamingSampleBuffer, 0.0f);
  state.conv1_buffer.assign(static_cast<std::size_t>(config_.d_model_frontend * kConvColumns), 0.0f);
  state.conv2_buffer.assign(static_cast<std::size_t>(config_.c1 * kConvColumns), 0.0f);
  return state;
}

OnnxResult<void> MoonshineStreamingOnnx::run_frontend_chunk(StreamingRunState& state, std::span<const float> chunk) {
  const auto& c = config_;
  const std::vector<vonnx::NamedTensor> inputs{
      {"audio_chunk", vonnx::Tensor::from(chunk, {1, static_cast<std::int64_t>(chunk.size())})},
      {"sample_buffer", vonnx::Tensor::from(state.sample_buffer, {1, static_cast<std::int64_t>(kStreamingSampleBuffer)})},
      {"sample_len", int_tensor(state.sample_len, {1})},
      {"conv1_buffer", vonnx::Tensor::from(state.conv1_buffer, {1, as_dim(c.d_model_frontend), as_dim(kConvColumns)})},
      {"conv2_buffer", vonnx::Tensor::from(state.conv2_buffer, {1, as_dim(c.c1), as_dim(kConvColumns)})},
      {"frame_count", int_tensor(state.frame_count, {1})}};
  auto outputs = run_session(frontend_, inputs);
  if (!outputs) return std::unexpected(outputs.error());

  auto features = output_floats(*outputs, "features");
  if (!features) return std::unexpected(features.error());
  if (auto dims = require_dims("features", features->shape, 2); !dims) return dims;
  const std::int64_t frames = features->shape[1];
  if (frames > 0) {
    if (auto dims = require_dims("features", features->shape, 3); !dims) return dims;
    const auto width = static_cast<std::uint64_t>(features->shape[2]);
    auto rows = first_values("features", *features, checked_product({static_cast<std::uint64_t>(frames), width}));
    if (!rows) return std::unexpected(rows.error());
    state.features.insert(state.features.end(), rows->begin(), rows->end());
    state.feature_frames += frames;
  }

  auto sample_buffer = output_floats(*outputs, "sample_buffer_out");
  if (!sample_buffer) return std::unexpected(sample_buffer.error());
  auto kept = first_values("sample_buffer_out", *sample_buffer, kStreamingSampleBuffer);
  if (!kept) return std::unexpected(kept.error());
  state.sample_buffer.assign(kept->begin(), kept->end());

  auto sample_len = first_int(*outputs, "sample_len_out");
  if (!sample_len) return std::unexpected(sample_len.error());
  state.sample_len = *sample_len;

  auto conv1 = output_floats(*outputs, "conv1_buffer_out");
  if (!conv1) return std::unexpected(conv1.error());
  state.conv1_buffer = fitted(conv1->values, state.conv1_buffer.size());
  auto conv2 = output_floats(*outputs, "conv2_buffer_out");
  if (!conv2) return std::unexpected(conv2.error());
  state.conv2_buffer = fitted(conv2->values, state.conv2_buffer.size());

  auto frame_count = first_int(*outputs, "frame_count_out");
  if (!frame_count) return std::unexpected(frame_count.error());
  state.frame_count = *frame_count;
  return {};
}

OnnxResult<void> MoonshineStreamingOnnx::encode_features(StreamingRunState& state) {
  const auto& c = config_;
  const auto frames = static_cast<std::uint64_t>(state.feature_frames);
  const std::uint64_t count = checked_product({frames, c.encoder_dim});
  // The frames as the front end gave them, read back in rows of encoder_dim.
  if (count == kOverflow || state.features.size() < count) return std::unexpected(missing_values("features", count, state.features.size()));
  const vonnx::Shape shape{1, state.feature_frames, as_dim(c.encoder_dim)};
  const std::vector<vonnx::NamedTensor> encoder_inputs{{"features", float_tensor(state.features, shape)}};
  auto encoder_outputs = run_session(encoder_, encoder_inputs);
  if (!encoder_outputs) return std::unexpected(encoder_outputs.error());
  auto encoded = output_floats(*encoder_outputs, "encoded");
  if (!encoded) return std::unexpected(encoded.error());
  if (auto dims = require_dims("encoded", encoded->shape, 2); !dims) return dims;
  const std::int64_t total = encoded->shape[1];
  if (total < state.feature_frames) {
    return std::unexpected(OnnxModelError::inference(
        fmt::format("Encoder window misaligned: start={}, new_frames={}, total={}", 0, state.feature_frames, total)));
  }
  auto rows = first_values("encoded", *encoded, count);
  if (!rows) return std::unexpected(rows.error());

  const std::vector<vonnx::NamedTensor> adapter_inputs{{"encoded", float_tensor(*rows, shape)},
                                                       {"pos_offset", int_tensor(0, {1})}};
  auto adapter_outputs = run_session(adapter_, adapter_inputs);
  if (!adapter_outputs) return std::unexpected(adapter_outputs.error());
  auto memory = output_floats(*adapter_outputs, "memory");
  if (!memory) return std::unexpected(memory.error());
  auto memory_rows = first_values("memory", *memory, checked_product({frames, c.decoder_dim}));
  if (!memory_rows) return std::unexpected(memory_rows.error());
  state.memory.assign(memory_rows->begin(), memory_rows->end());
  state.memory_frames = state.feature_frames;
  return {};
}

OnnxResult<void> MoonshineStreamingOnnx::cross_kv(StreamingRunState& state) {
  const auto& c = config_;
  if (state.memory_frames == 0) return std::unexpected(OnnxModelError::inference("Memory is empty, cannot compute cross K/V"));
  const std::vector<vonnx::NamedTensor> inputs{
      {"memory", float_tensor(state.memory, {1, state.memory_frames, as_dim(c.decoder_dim)})}};
  auto outputs = run_session(cross_kv_, inputs);
  if (!outputs) return std::unexpected(outputs.error());
  return take_cache(*outputs, "k_cross", "v_cross", c, state.k_cross, state.v_cross, state.cross_len);
}

OnnxResult<std::vector<std::int64_t>> MoonshineStreamingOnnx::decode_streaming_tokens(StreamingRunState& state,
                                                                                     std::size_t sample_count) {
  const auto& c = config_;
  const std::uint64_t max_tokens = streaming_max_tokens(sample_count, c.max_seq_len);
  if (auto computed = cross_kv(state); !computed) return std::unexpected(computed.error());
  std::vector<std::int64_t> tokens;
  if (max_tokens == 0) return tokens;

  const vonnx::Shape empty{as_dim(c.depth), 1, as_dim(c.nheads), 0, as_dim(c.head_dim)};
  state.k_self = vonnx::Tensor::zeros(vonnx::ElementType::Float, empty);
  state.v_self = vonnx::Tensor::zeros(vonnx::ElementType::Float, empty);
  state.self_len = 0;
  GreedyGuard guard{.end_id = static_cast<std::int64_t>(c.eos_id), .repeat_limit = kRepeatLimit};
  auto current = static_cast<std::int64_t>(c.bos_id);
  while (tokens.size() < max_tokens) {
    const std::vector<vonnx::NamedTensor> inputs{{"token", int_tensor(current, {1, 1})},
                                                 {"k_self", state.k_self},
                                                 {"v_self", state.v_self},
                                                 {"out_k_cross", state.k_cross},
                                                 {"out_v_cross", state.v_cross}};
    auto outputs = run_session(decoder_kv_, inputs);
    if (!outputs) return std::unexpected(outputs.error());
    if (auto taken = take_cache(*outputs, "out_k_self", "out_v_self", c, state.k_self, state.v_self, state.self_len); !taken) {
      return std::unexpected(taken.error());
    }

    auto logits = output_floats(*outputs, "logits");
    if (!logits) return std::unexpected(logits.error());
    auto scores = first_values("logits", *logits, c.vocab_size);
    if (!scores) return std::unexpected(scores.error());
    const std::int64_t next = greedy_argmax(*scores);
    if (guard.accept(next) == GreedyStep::Stop) break;
    tokens.push_back(next);
    current = next;
  }
  return tokens;
}

OnnxResult<std::vector<std::int64_t>> MoonshineStreamingOnnx::step(std::span<const float> samples) {
  StreamingRunState state = new_run_state();
  for (std::size_t at = 0; at < samples.size(); at += kStreamingChunk) {
    const auto chunk = samples.subspan(at, std::min(kStreamingChunk, samples.size() - at));
    if (auto done = run_frontend_chunk(state, chunk); !done) return std::unexpected(done.error());
  }
  if (state.feature_frames == 0) return std::vector<std::int64_t>{};
  if (auto done = encode_features(state); !done) return std::unexpected(done.error());
  if (state.memory_frames == 0) return std::vector<std::int64_t>{};
  auto tokens = decode_streaming_tokens(state, samples.size());
  if (tokens) {
    log(LogLevel::Debug, kStreamingTarget, "Decoded {} samples: {} feature frames, {} tokens", samples.size(),
        state.feature_frames, tokens->size());
  }
  return tokens;
}

OnnxResult<TranscriptionResult> MoonshineStreamingOnnx::transcribe(std::span<const float> samples) {
  auto tokens = step(samples);
  if (!tokens) return std::unexpected(tokens.error());
  return TranscriptionResult{streaming_tokens_to_text(*tokens), std::nullopt};
}

std::vector<std::string> MoonshineStreamingOnnx::token_pieces(std::span<const std::int64_t> ids) const {
  std::vector<std::string> pieces;
  for (const std::int64_t id : ids) {
    if (id >= 0 && static_cast<std::uint64_t>(id) < tokens_.size()) pieces.push_back(tokens_[static_cast<std::size_t>(id)]);
  }
  return pieces;
}

std::string MoonshineStreamingOnnx::streaming_tokens_to_text(std::span<const std::int64_t> ids) const {
  return streaming_pieces_to_text(token_pieces(ids));
}

}  // namespace onnx_speech

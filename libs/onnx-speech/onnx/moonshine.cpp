// Moonshine: the encoder run, greedy decoding over the merged decoder's key/value cache, and the
// "tokenizer.json" vocabulary.
#include "onnx-speech/onnx/moonshine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "onnx-speech/decode/greedy.h"
#include "onnx-speech/decode/sentencepiece.h"
#include "onnx-speech/log.h"
#include "onnx-speech/onnx/model_files.h"

namespace onnx_speech {

namespace {

constexpr std::string_view kMoonshineTarget = "onnx_speech::onnx::moonshine";
constexpr float kMoonshineSampleRate = 16000.0f;
constexpr std::int64_t kMoonshineStartId = 1;
constexpr std::int64_t kMoonshineEndId = 2;
constexpr std::int64_t kMoonshineHeads = 8;
constexpr std::array<float, 9> kMoonshineTokensPerSecond = {6, 13, 13, 13, 13, 8, 13, 6, 6};
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kMoonshineCacheKinds = {
    {{"decoder", "key"}, {"decoder", "value"}, {"encoder", "key"}, {"encoder", "value"}}};

bool has_name(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> input_names(const vonnx::Session& session) {
  std::vector<std::string> names;
  for (const auto& input : session.inputs()) names.push_back(input.name);
  return names;
}

OnnxResult<void> require_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::unexpected(OnnxModelError::model_not_found(path));
  return {};
}

std::optional<std::uint32_t> non_negative_id(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint32_t>(value.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

MoonshineShape moonshine_shape(std::uint8_t variant) {
  if (variant < 7) return {6, 36};
  return {8, 52};
}

std::uint64_t moonshine_max_length(std::size_t sample_count, std::uint8_t variant) {
  if (variant >= kMoonshineTokensPerSecond.size()) return 0;
  return greedy_token_budget(sample_count, kMoonshineTokensPerSecond[variant]);
}

OnnxResult<MoonshineOnnx> MoonshineOnnx::load(const std::filesystem::path& folder, std::optional<std::uint32_t> intra_threads) {
  const auto encoder_path = resolve_model_file(folder, "encoder_model", Quantization::None);
  const auto decoder_path = resolve_model_file(folder, "decoder_model_merged", Quantization::None);
  if (auto found = require_file(encoder_path); !found) return std::unexpected(found.error());
  if (auto found = require_file(decoder_path); !found) return std::unexpected(found.error());
  log(LogLevel::Info, kMoonshineTarget, "Loading Moonshine encoder from {}...", encoder_path.string());
  auto encoder = build_session(encoder_path, intra_threads);
  if (!encoder) return std::unexpected(encoder.error());
  log(LogLevel::Info, kMoonshineTarget, "Loading Moonshine decoder from {}...", decoder_path.string());
  auto decoder = build_session(decoder_path, intra_threads);
  if (!decoder) return std::unexpected(decoder.error());
  MoonshineOnnx model(std::move(*encoder), std::move(*decoder));
  model.encoder_input_names_ = input_names(model.encoder_);
  model.decoder_input_names_ = input_names(model.decoder_);

  auto parsed = read_json_file(folder / "tokenizer.json");
  if (!parsed) return std::unexpected(parsed.error());
  const nlohmann::json& root = *parsed;

  const auto no_vocab = [] { return std::unexpected(OnnxModelError::config("No vocabulary found in tokenizer.json")); };
  if (!root.is_object() || !root.contains("model")) return no_vocab();
  const auto& tokenizer_model = root["model"];
  if (!tokenizer_model.is_object() || !tokenizer_model.contains("vocab")) return no_vocab();
  const auto& vocab = tokenizer_model["vocab"];
  if (!vocab.is_object() || vocab.empty()) return no_vocab();
  // Members in ascending key order: a later piece with the same id replaces the earlier one.
  std::map<std::string, const nlohmann::json*> members;
  for (const auto& [piece, value] : vocab.items()) members.emplace(piece, &value);
  for (const auto& [piece, value] : members) {
    if (const auto id = non_negative_id(*value)) model.vocab_[*id] = piece;
  }
  if (model.vocab_.empty()) return no_vocab();

  if (root.contains("added_tokens") && root["added_tokens"].is_array()) {
    for (const auto& token : root["added_tokens"]) {
      if (!token.is_object()) continue;
      const auto special = token.find("special");
      const auto id = token.find("id");
      if (special == token.end() || !special->is_boolean() || !special->get<bool>() || id == token.end()) continue;
      if (const auto value = non_negative_id(*id)) model.special_ids_.push_back(*value);
    }
  }
  model.variant_ = 7;
  return model;
}

OnnxResult<TranscriptionResult> MoonshineOnnx::transcribe(std::span<const float> samples) {
  return transcribe(samples, moonshine_max_length(samples.size(), variant_));
}

OnnxResult<TranscriptionResult> MoonshineOnnx::transcribe(std::span<const float> samples, std::uint64_t max_length) {
  const float seconds = static_cast<float>(samples.size()) / kMoonshineSampleRate;
  log(LogLevel::Debug, kMoonshineTarget, "Transcribing {} samples ({:.2f}s), max_length={}", samples.size(), seconds, max_length);
  if (seconds < 0.1f || seconds > 64.0f) {
    return std::unexpected(
        OnnxModelError::inference(fmt::format("Audio duration must be between 0.1s and 64s, got {:.2f}s", seconds)));
  }
  const auto n = static_cast<std::int64_t>(samples.size());
  const vonnx::Tensor mask = vonnx::Tensor::from(std::vector<std::int64_t>(samples.size(), 1), {1, n});

  std::vector<vonnx::NamedTensor> encoder_inputs{{"input_values", vonnx::Tensor::from(samples, {1, n})}};
  if (has_name(encoder_input_names_, "attention_mask")) encoder_inputs.push_back({"attention_mask", mask});
  auto encoded = run_session(encoder_, encoder_inputs);
  if (!encoded) return std::unexpected(encoded.error());
  const vonnx::Tensor* states = encoded->find("last_hidden_state");
  if (states == nullptr) return std::unexpected(OnnxModelError::inference("Missing output: last_hidden_state"));
  if (states->type() != vonnx::ElementType::Float) {
    return std::unexpected(OnnxModelError::inference("last_hidden_state must be a float tensor"));
  }
  const vonnx::Tensor hidden = *states;

  // The cache entries by name, in the decoder's feeding order; every entry starts empty.
  const MoonshineShape shape = moonshine_shape(variant_);
  std::vector<std::string> cache_names;
  std::unordered_map<std::string, vonnx::Tensor> cache;
  for (std::int64_t layer = 0; layer < shape.layers; ++layer) {
    for (const auto& [kind, part] : kMoonshineCacheKinds) {
      auto name = fmt::format("past_key_values.{}.{}.{}", layer, kind, part);
      cache.emplace(name, vonnx::Tensor::zeros(vonnx::ElementType::Float, {0, kMoonshineHeads, 1, shape.head_size}));
      cache_names.push_back(std::move(name));
    }
  }
  const bool feed_mask = has_name(decoder_input_names_, "encoder_attention_mask");

  std::vector<std::int64_t> tokens{kMoonshineStartId};
  std::int64_t current = kMoonshineStartId;
  GreedyGuard guard{.end_id = kMoonshineEndId, .repeat_limit = 8};
  for (std::uint64_t step = 0; step < max_length; ++step) {
    const bool use_cache = step != 0;
    std::vector<vonnx::NamedTensor> inputs{
        {"input_ids", vonnx::Tensor::from(std::vector<std::int64_t>{current}, {1, 1})},
        {"encoder_hidden_states", hidden},
        {"use_cache_branch", vonnx::Tensor::from(std::span<const bool>(&use_cache, 1), {1})}};
    if (feed_mask) inputs.push_back({"encoder_attention_mask", mask});
    for (const auto& name : cache_names) {
      if (const auto found = cache.find(name); found != cache.end()) inputs.push_back({name, found->second});
    }
    auto outputs = run_session(decoder_, inputs);
    if (!outputs) return std::unexpected(outputs.error());
    auto logits = output_floats(*outputs, "logits");
    if (!logits) return std::unexpected(logits.error());
    auto chosen = last_position_argmax(*logits);
    if (!chosen) return std::unexpected(chosen.error());
    const std::int64_t next = *chosen;
    if (guard.accept(next) == GreedyStep::Stop) break;
    tokens.push_back(next);
    current = next;

    // The encoder-attention entries come from the first step only; a missing output keeps its entry.
    for (std::int64_t layer = 0; layer < shape.layers; ++layer) {
      for (const auto& [kind, part] : kMoonshineCacheKinds) {
        if (kind == "encoder" && step != 0) continue;
        const vonnx::Tensor* present = outputs->find(fmt::format("present.{}.{}.{}", layer, kind, part));
        if (present == nullptr) continue;
        if (present->type() != vonnx::ElementType::Float) {
          return std::unexpected(OnnxModelError::inference(fmt::format("present.{}.{}.{} must be a float tensor", layer, kind, part)));
        }
        cache[fmt::format("past_key_values.{}.{}.{}", layer, kind, part)] = *present;
      }
    }
  }
  return TranscriptionResult{tokens_to_text(tokens), std::nullopt};
}

std::string MoonshineOnnx::tokens_to_text(std::span<const std::int64_t> tokens) const {
  std::string bytes;
  for (const std::int64_t token : tokens) {
    const auto id = static_cast<std::uint32_t>(token);
    if (std::find(special_ids_.begin(), special_ids_.end(), id) != special_ids_.end()) continue;
    const auto piece = vocab_.find(id);
    if (piece == vocab_.end()) continue;
    if (const auto byte = parse_byte_piece(piece->second)) {
      bytes.push_back(static_cast<char>(*byte));
    } else {
      bytes += sentencepiece_to_text(piece->second);
    }
  }
  std::string text = utf8_lossy(bytes);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

}  // namespace onnx_speech

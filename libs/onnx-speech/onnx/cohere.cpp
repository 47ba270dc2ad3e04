// Cohere: the model files, the prompt, greedy decoding over the two fixed self-attention caches,
// and the text of the kept ids.
#include "onnx-speech/onnx/cohere.h"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "onnx-speech/decode/greedy.h"
#include "onnx-speech/decode/sentencepiece.h"
#include "onnx-speech/log.h"
#include "onnx-speech/onnx/text_rules.h"

namespace onnx_speech {

namespace {

constexpr std::string_view kCohereTarget = "onnx_speech::onnx::cohere";
constexpr std::int64_t kCohereContext = 1024;
constexpr std::int64_t kCohereMaxNewTokens = 512;
// The self-attention cache: layers, batch, heads, positions, head size.
const vonnx::Shape kCohereCacheShape{8, 1, 8, kCohereContext, 128};

OnnxResult<vonnx::Tensor> cohere_output(const vonnx::RunOutputs& outputs, std::string_view name) {
  if (const vonnx::Tensor* t = outputs.find(name)) return *t;
  return std::unexpected(OnnxModelError::inference(fmt::format("Missing expected output: {}", name)));
}

std::string cohere_language_code(std::optional<std::string_view> language) {
  if (!language || *language == "auto") return "en";
  if (*language == "zh-Hans" || *language == "zh-Hant") return "zh";
  return std::string(*language);
}

}  // namespace

OnnxResult<std::filesystem::path> cohere_pick_file(const std::filesystem::path& folder, std::string_view first,
                                                   std::string_view second, std::string_view missing_name) {
  for (const auto& dir : {folder, folder / "onnx"}) {
    for (const std::string_view name : {first, second}) {
      std::error_code ec;
      const auto path = dir / name;
      if (std::filesystem::exists(path, ec)) return path;
    }
  }
  return std::unexpected(OnnxModelError::model_not_found(folder / missing_name));
}

std::string find_token_in_list(const std::vector<std::string>& declared, std::string_view preferred,
                               std::span<const std::string_view> alternatives) {
  if (std::find(declared.begin(), declared.end(), preferred) != declared.end()) return std::string(preferred);
  for (const std::string_view name : alternatives) {
    if (std::find(declared.begin(), declared.end(), name) != declared.end()) return std::string(name);
  }
  return std::string(preferred);
}

std::vector<std::int64_t> cohere_prompt_ids(const std::map<std::string, std::uint32_t>& ids_by_piece,
                                            std::span<const std::string> pieces) {
  std::vector<std::int64_t> ids;
  for (const auto& piece : pieces) {
    const auto found = ids_by_piece.find(piece);
    if (found == ids_by_piece.end()) {
      log(LogLevel::Warn, kCohereTarget, "Prompt token not found in vocab: {}", piece);
      continue;
    }
    ids.push_back(found->second);
  }
  return ids;
}

std::string cohere_tokens_to_text(const VocabTable& vocab, std::span<const std::int64_t> ids) {
  std::string bytes;
  for (const std::int64_t id : ids) {
    if (id < 0 || static_cast<std::uint64_t>(id) >= vocab.pieces.size()) continue;
    const std::string& piece = vocab.pieces[static_cast<std::size_t>(id)];
    if (trim_white(piece).empty() || piece.starts_with("<|") || piece == "<unk>" || piece == "<pad>") continue;
    if (const auto byte = parse_byte_piece(piece)) {
      bytes.push_back(static_cast<char>(*byte));
    } else {
      bytes += piece;
    }
  }
  std::string text(trim_white(utf8_lossy(bytes)));
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == '\'') continue;
    out.push_back(text[i]);
  }
  return out;
}

OnnxResult<CohereOnnx> CohereOnnx::load(const std::filesystem::path& folder, std::optional<std::uint32_t> intra_threads) {
  auto encoder_path = cohere_pick_file(folder, "cohere-encoder.int8.onnx", "encoder_model.int8.onnx", "cohere-encoder.int4.onnx");
  if (!encoder_path) return std::unexpected(encoder_path.error());
  auto decoder_path =
      cohere_pick_file(folder, "cohere-decoder.int8.onnx", "decoder_model_merged.int8.onnx", "cohere-decoder.int4.onnx");
  if (!decoder_path) return std::unexpected(decoder_path.error());
  auto vocab_path = cohere_pick_file(folder, "tokens.txt", "vocabulary.txt", "tokens.txt");
  if (!vocab_path) return std::unexpected(vocab_path.error());
  log(LogLevel::Info, kCohereTarget, "Loading Cohere encoder from {}...", encoder_path->string());
  auto encoder = build_session(*encoder_path, intra_threads);
  if (!encoder) return std::unexpected(encoder.error());
  log(LogLevel::Info, kCohereTarget, "Loading Cohere decoder from {}...", decoder_path->string());
  auto decoder = build_session(*decoder_path, intra_threads);
  if (!decoder) return std::unexpected(decoder.error());
  auto vocab = load_vocab_file(*vocab_path);
  if (!vocab) return std::unexpected(OnnxModelError::io(vocab.error()));

  CohereOnnx model(std::move(*encoder), std::move(*decoder));
  model.vocab_ = std::move(*vocab);
  for (std::size_t id = 0; id < model.vocab_.pieces.size(); ++id) {
    if (!model.vocab_.pieces[id].empty()) model.ids_by_piece_[model.vocab_.pieces[id]] = static_cast<std::uint32_t>(id);
  }
  const auto& encoder_inputs = model.encoder_.inputs();
  model.encoder_input_name_ = encoder_inputs.empty() ? "audio" : encoder_inputs.front().name;
  for (const auto& input : model.decoder_.inputs()) model.decoder_input_names_.push_back(input.name);
  const auto eos = model.ids_by_piece_.find("<|endoftext|>");
  model.eos_id_ = eos == model.ids_by_piece_.end() ? 3 : eos->second;
  return model;
}

OnnxResult<TranscriptionResult> CohereOnnx::transcribe(std::span<const float> samples, std::optional<std::string_view> language) {
  std::string code = cohere_language_code(language);
  if (!ids_by_piece_.contains("<|" + code + "|>")) code = "en";
  const std::string tag = "<|" + code + "|>";
  const std::array<std::string, 9> pieces = {"<|startofcontext|>", "<|startoftranscript|>", "<|emo:undefined|>", tag, tag,
                                             "<|pnc|>", "<|noitn|>", "<|notimestamp|>", "<|nodiarize|>"};
  std::vector<std::int64_t> fed = cohere_prompt_ids(ids_by_piece_, pieces);
  const auto prompt_length = static_cast<std::int64_t>(fed.size());
  if (prompt_length >= kCohereContext) return TranscriptionResult{"", std::nullopt};
  const std::int64_t budget = std::min(kCohereContext - prompt_length, kCohereMaxNewTokens);

  const auto n = static_cast<std::int64_t>(samples.size());
  const vonnx::NamedTensor encoder_inputs[] = {{encoder_input_name_, vonnx::Tensor::from(samples, {1, n})}};
  auto encoded = run_session(encoder_, encoder_inputs);
  if (!encoded) return std::unexpected(encoded.error());
  auto cross_k = cohere_output(*encoded, "n_layer_cross_k");
  if (!cross_k) return std::unexpected(cross_k.error());
  auto cross_v = cohere_output(*encoded, "n_layer_cross_v");
  if (!cross_v) return std::unexpected(cross_v.error());

  constexpr std::array<std::string_view, 1> tokens_alt{"input_ids"};
  constexpr std::array<std::string_view, 2> self_k_alt{"past_key_values", "past_key_values.key"};
  constexpr std::array<std::string_view, 1> self_v_alt{"past_key_values.value"};
  constexpr std::array<std::string_view, 1> cross_k_alt{"encoder_kv_cache.key"};
  constexpr std::array<std::string_view, 1> cross_v_alt{"encoder_kv_cache.value"};
  constexpr std::array<std::string_view, 1> offset_alt{"cache_position"};
  const std::string tokens_name = find_token_in_list(decoder_input_names_, "tokens", tokens_alt);
  const std::string self_k_name = find_token_in_list(decoder_input_names_, "in_n_layer_self_k_cache", self_k_alt);
  const std::string self_v_name = find_token_in_list(decoder_input_names_, "in_n_layer_self_v_cache", self_v_alt);
  const std::string cross_k_name = find_token_in_list(decoder_input_names_, "n_layer_cross_k", cross_k_alt);
  const std::string cross_v_name = find_token_in_list(decoder_input_names_, "n_layer_cross_v", cross_v_alt);
  const std::string offset_name = find_token_in_list(decoder_input_names_, "offset", offset_alt);

  // The caches are handed from one step's outputs to the next step's inputs as they are.
  vonnx::Tensor self_k = vonnx::Tensor::zeros(vonnx::ElementType::Float, kCohereCacheShape);
  vonnx::Tensor self_v = vonnx::Tensor::zeros(vonnx::ElementType::Float, kCohereCacheShape);
  std::int64_t offset = 0;
  std::vector<std::int64_t> kept;
  GreedyGuard guard{.end_id = eos_id_, .repeat_limit = 8};
  for (std::int64_t steps = 0; steps < budget;) {
    const vonnx::NamedTensor inputs[] = {
        {tokens_name, vonnx::Tensor::from(fed, {1, static_cast<std::int64_t>(fed.size())})},
        {self_k_name, self_k},
        {self_v_name, self_v},
        {cross_k_name, *cross_k},
        {cross_v_name, *cross_v},
        {offset_name, vonnx::Tensor::scalar<std::int64_t>(offset)}};
    auto outputs = run_session(decoder_, inputs);
    if (!outputs) return std::unexpected(outputs.error());
    if (outputs->find("logits") == nullptr) return std::unexpected(OnnxModelError::inference("Missing logits output"));
    auto logits = output_floats(*outputs, "logits");
    if (!logits) return std::unexpected(logits.error());
    auto chosen = last_position_argmax(*logits);
    if (!chosen) return std::unexpected(chosen.error());
    ++steps;
    const std::int64_t next = *chosen;
    if (guard.accept(next) == GreedyStep::Stop) break;
    kept.push_back(next);
    auto next_k = cohere_output(*outputs, "out_n_layer_self_k_cache");
    if (!next_k) return std::unexpected(next_k.error());
    auto next_v = cohere_output(*outputs, "out_n_layer_self_v_cache");
    if (!next_v) return std::unexpected(next_v.error());
    self_k = std::move(*next_k);
    self_v = std::move(*next_v);
    offset += static_cast<std::int64_t>(fed.size());
    fed.assign(1, next);
  }
  return TranscriptionResult{cohere_tokens_to_text(vocab_, kept), std::nullopt};
}

}  // namespace onnx_speech

// Canary: the vocabulary, the task prompt, greedy decoding over "decoder_mems", and the three runs.
#include "onnx-speech/onnx/canary.h"

#include <array>
#include <charconv>
#include <chrono>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "onnx-speech/decode/greedy.h"
#include "onnx-speech/decode/sentencepiece.h"
#include "onnx-speech/decode/tokens.h"
#include "onnx-speech/log.h"
#include "onnx-speech/onnx/text_rules.h"

namespace onnx_speech {

namespace {

constexpr std::string_view kCanaryTarget = "onnx_speech::onnx::canary";
constexpr std::size_t kCanaryV2Pieces = 10'000;

using CanaryClock = std::chrono::steady_clock;

// Two decimals with a unit: "12.34ms" below one second, else "1.23s".
std::string canary_elapsed(CanaryClock::time_point since) {
  const double seconds = std::chrono::duration<double>(CanaryClock::now() - since).count();
  if (seconds < 1.0) return fmt::format("{:.2f}ms", seconds * 1000.0);
  return fmt::format("{:.2f}s", seconds);
}

// A signed decimal with an optional sign; the error is the parser's message.
std::expected<std::int64_t, std::string> parse_canary_id(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (end != text.data() + text.size() || (error != std::errc() && error != std::errc::result_out_of_range)) {
    return std::unexpected(std::string("invalid digit found in string"));
  }
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (error == std::errc::result_out_of_range || magnitude > limit) {
    return std::unexpected(std::string(negative ? "number too small to fit in target type" : "number too large to fit in target type"));
  }
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

OnnxResult<vonnx::Tensor> canary_output(const vonnx::RunOutputs& outputs, std::string_view name) {
  if (const vonnx::Tensor* t = outputs.find(name)) return *t;
  return std::unexpected(OnnxModelError::inference(fmt::format("Missing {} output", name)));
}

}  // namespace

std::string_view canary_variant_name(CanaryVariant variant) { return variant == CanaryVariant::V2 ? "V2" : "Flash"; }

OnnxResult<CanaryVocab> load_canary_vocab(const std::filesystem::path& path) {
  auto text = read_utf8_file(path);
  if (!text) return std::unexpected(OnnxModelError::config("Failed to read vocab file: " + text.error().message()));
  CanaryVocab vocab;
  std::string_view rest = *text;
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = trim_white(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    const std::size_t space = line.rfind(' ');
    if (space == std::string_view::npos) {
      return std::unexpected(OnnxModelError::config(fmt::format("Invalid vocab line {}: missing space separator", number)));
    }
    const auto id = parse_canary_id(line.substr(space + 1));
    if (!id) return std::unexpected(OnnxModelError::config(fmt::format("Invalid token ID on line {}: {}", number, id.error())));
    std::string piece(line.substr(0, space));
    vocab.ids_by_piece[piece] = *id;
    vocab.pieces_by_id[*id] = std::move(piece);
  }
  const auto eos = vocab.ids_by_piece.find("<|endoftext|>");
  if (eos == vocab.ids_by_piece.end()) return std::unexpected(OnnxModelError::config("Vocabulary missing required <|endoftext|> token"));
  vocab.eos_id = eos->second;
  log(LogLevel::Info, kCanaryTarget, "Loaded vocabulary with {} tokens from {}", vocab.ids_by_piece.size(), path.string());
  return vocab;
}

OnnxResult<std::vector<std::int64_t>> canary_prompt(const CanaryVocab& vocab, std::string_view source,
                                                    std::string_view target, bool punctuation, bool itn) {
  const std::array<std::string, 9> pieces = {"<|startofcontext|>",
                                             "<|startoftranscript|>",
                                             "<|emo:undefined|>",
                                             fmt::format("<|{}|>", source),
                                             fmt::format("<|{}|>", target),
                                             punctuation ? "<|pnc|>" : "<|nopnc|>",
                                             itn ? "<|itn|>" : "<|noitn|>",
                                             "<|notimestamp|>",
                                             "<|nodiarize|>"};
  std::vector<std::int64_t> ids;
  for (const auto& piece : pieces) {
    const auto found = vocab.ids_by_piece.find(piece);
    if (found == vocab.ids_by_piece.end()) {
      return std::unexpected(OnnxModelError::config("Prompt token not found in vocabulary: " + piece));
    }
    ids.push_back(found->second);
  }
  log(LogLevel::Debug, kCanaryTarget, "Built prompt ({} tokens): {}", ids.size(), ids);
  return ids;
}

OnnxResult<std::string> canary_decode(vonnx::Session& decoder, const vonnx::Tensor& embeddings, const vonnx::Tensor& mask,
                                      std::span<const std::int64_t> prompt, const CanaryVocab& vocab, std::uint32_t max_tokens) {
  const vonnx::ValueInfo* mems = nullptr;
  for (const auto& input : decoder.inputs()) {
    if (input.name == "decoder_mems") mems = &input;
  }
  if (mems == nullptr) return std::unexpected(OnnxModelError::inference("Decoder model missing 'decoder_mems' input"));
  if (!mems->is_tensor()) {
    return std::unexpected(OnnxModelError::inference("decoder_mems input is not a tensor: " + mems->type_text));
  }
  if (mems->shape.size() != 4) {
    return std::unexpected(OnnxModelError::inference(fmt::format("Expected 4D decoder_mems, got {}D", mems->shape.size())));
  }
  const std::int64_t layers = mems->shape[0], hidden = mems->shape[3];
  if (layers <= 0 || hidden <= 0) {
    return std::unexpected(OnnxModelError::inference(fmt::format(
        "decoder_mems has dynamic num_layers ({}) or hidden_dim ({}); expected fixed", layers, hidden)));
  }
  log(LogLevel::Debug, kCanaryTarget, "Decoder cache dimensions: num_layers={}, hidden_dim={}", layers, hidden);
  vonnx::Tensor cache = vonnx::Tensor::zeros(vonnx::ElementType::Float, {layers, 1, 0, hidden});

  std::vector<std::int64_t> tokens(prompt.begin(), prompt.end());
  const std::size_t budget = max_tokens > prompt.size() ? max_tokens - prompt.size() : 0;
  log(LogLevel::Debug, kCanaryTarget, "Starting autoregressive decode with {} prompt tokens, max_steps={}", prompt.size(), budget);
  GreedyGuard guard{.end_id = vocab.eos_id, .repeat_limit = 8};
  for (std::size_t step = 0; step < budget; ++step) {
    vonnx::Tensor ids = step == 0 ? vonnx::Tensor::from(tokens, {1, static_cast<std::int64_t>(tokens.size())})
                                  : vonnx::Tensor::from(std::vector<std::int64_t>{tokens.back()}, {1, 1});
    const vonnx::NamedTensor inputs[] = {
        {"input_ids", std::move(ids)}, {"encoder_embeddings", embeddings}, {"encoder_mask", mask}, {"decoder_mems", cache}};
    auto outputs = run_session(decoder, inputs);
    if (!outputs) return std::unexpected(outputs.error());
    auto logits = output_floats(*outputs, "logits");
    if (!logits) return std::unexpected(OnnxModelError::inference("Failed to extract logits: " + logits.error().detail()));
    auto chosen = last_position_argmax(*logits);
    if (!chosen) return std::unexpected(chosen.error());
    const std::int64_t next = *chosen;
    if (guard.accept(next) == GreedyStep::Stop) {
      log(LogLevel::Debug, kCanaryTarget, "Decode stopped at step {}", step);
      break;
    }
    log(LogLevel::Debug, kCanaryTarget, "Step {}: predicted token ID {}", step, next);
    tokens.push_back(next);
    auto next_cache = canary_output(*outputs, "decoder_hidden_states");
    if (!next_cache) return std::unexpected(next_cache.error());
    cache = std::move(*next_cache);
  }

  std::string text;
  for (const std::int64_t id : tokens) {
    const auto piece = vocab.pieces_by_id.find(id);
    if (piece == vocab.pieces_by_id.end() || piece->second.starts_with("<|")) continue;
    text += sentencepiece_to_text(piece->second);
  }
  return std::string(trim_white(text));
}

OnnxResult<CanaryOnnx> CanaryOnnx::load(const std::filesystem::path& folder, std::optional<std::uint32_t> intra_threads) {
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return std::unexpected(OnnxModelError::model_not_found(folder));
  const auto started = CanaryClock::now();
  const auto preprocessor_path = folder / "nemo128.onnx";
  log(LogLevel::Info, kCanaryTarget, "Loading Canary preprocessor from {}...", preprocessor_path.string());
  auto preprocessor = build_session(preprocessor_path, intra_threads);
  if (!preprocessor) return std::unexpected(preprocessor.error());
  const auto encoder_path = resolve_model_file(folder, "encoder-model", Quantization::Int8);
  log(LogLevel::Info, kCanaryTarget, "Loading Canary encoder from {}...", encoder_path.string());
  auto encoder = build_session(encoder_path, intra_threads);
  if (!encoder) return std::unexpected(encoder.error());
  const auto decoder_path = resolve_model_file(folder, "decoder-model", Quantization::Int8);
  log(LogLevel::Info, kCanaryTarget, "Loading Canary decoder from {}...", decoder_path.string());
  auto decoder = build_session(decoder_path, intra_threads);
  if (!decoder) return std::unexpected(decoder.error());
  auto vocab = load_canary_vocab(folder / "vocab.txt");
  if (!vocab) return std::unexpected(vocab.error());

  CanaryOnnx model(std::move(*preprocessor), std::move(*encoder), std::move(*decoder));
  model.vocab_ = std::move(*vocab);
  model.variant_ = model.vocab_.ids_by_piece.size() >= kCanaryV2Pieces ? CanaryVariant::V2 : CanaryVariant::Flash;
  log(LogLevel::Info, kCanaryTarget, "Canary model loaded in {} (variant: {}, vocab: {} tokens)", canary_elapsed(started),
      canary_variant_name(model.variant_), model.vocab_.ids_by_piece.size());
  return model;
}

OnnxResult<TranscriptionResult> CanaryOnnx::transcribe(std::span<const float> samples, std::optional<std::string_view> language,
                                                       bool translate) {
  CanaryTask task;
  task.source_language = !language || *language == "auto" ? "en" : std::string(*language);
  task.target_language = translate ? "en" : task.source_language;
  task.inverse_text_normalisation = variant_ == CanaryVariant::V2;
  return transcribe(samples, task);
}

OnnxResult<TranscriptionResult> CanaryOnnx::transcribe(std::span<const float> samples, const CanaryTask& task) {
  const auto started = CanaryClock::now();
  auto stage = started;
  const auto n = static_cast<std::int64_t>(samples.size());
  log(LogLevel::Debug, kCanaryTarget, "Preprocessor input: waveforms shape [1, {}]", n);
  const vonnx::NamedTensor pre_inputs[] = {{"waveforms", vonnx::Tensor::from(samples, {1, n})},
                                           {"waveforms_lens", vonnx::Tensor::from(std::vector<std::int64_t>{n}, {1})}};
  auto pre = run_session(preprocessor_, pre_inputs);
  if (!pre) return std::unexpected(pre.error());
  auto features = canary_output(*pre, "features");
  if (!features) return std::unexpected(features.error());
  auto feature_lengths = canary_output(*pre, "features_lens");
  if (!feature_lengths) return std::unexpected(feature_lengths.error());
  log(LogLevel::Debug, kCanaryTarget, "Preprocessor output: features shape {} ({})", features->shape(), canary_elapsed(stage));

  stage = CanaryClock::now();
  const vonnx::NamedTensor encoder_inputs[] = {{"audio_signal", std::move(*features)}, {"length", std::move(*feature_lengths)}};
  auto encoded = run_session(encoder_, encoder_inputs);
  if (!encoded) return std::unexpected(encoded.error());
  auto embeddings = canary_output(*encoded, "encoder_embeddings");
  if (!embeddings) return std::unexpected(embeddings.error());
  auto mask = canary_output(*encoded, "encoder_mask");
  if (!mask) return std::unexpected(mask.error());
  log(LogLevel::Debug, kCanaryTarget, "Encoder output: embeddings shape {}, mask shape {} ({})", embeddings->shape(), mask->shape(),
      canary_elapsed(stage));

  auto prompt = canary_prompt(vocab_, task.source_language, task.target_language, task.punctuation, task.inverse_text_normalisation);
  if (!prompt) return std::unexpected(prompt.error());
  log(LogLevel::Debug, kCanaryTarget, "Prompt tokens ({}): {}", prompt->size(), *prompt);

  stage = CanaryClock::now();
  auto text = canary_decode(decoder_, *embeddings, *mask, *prompt, vocab_, task.max_tokens);
  if (!text) return std::unexpected(text.error());
  log(LogLevel::Debug, kCanaryTarget, "Decoding completed in {}", canary_elapsed(stage));
  log(LogLevel::Info, kCanaryTarget, "Transcription completed in {}: \"{}\"", canary_elapsed(started), *text);
  return TranscriptionResult{std::move(*text), std::nullopt};
}

}  // namespace onnx_speech

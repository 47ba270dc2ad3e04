// GigaAM: loading the model folder and the whole-recording CTC run.
#include "onnx-speech/onnx/gigaam.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "onnx-speech/decode/ctc.h"
#include "onnx-speech/decode/sentencepiece.h"
#include "onnx-speech/log.h"
#include "onnx-speech/onnx/text_rules.h"

namespace onnx_speech {

namespace {
constexpr std::string_view kGigaamTarget = "onnx_speech::onnx::gigaam";
}  // namespace

MelConfig gigaam_mel_config() {
  MelConfig c;
  c.high_freq = 8000.0f;
  c.n_mels = 64;
  c.frame_length = 320;
  c.hop_length = 160;
  c.sample_rate = 16000;
  c.low_freq = 0.0f;
  c.hann_window = true;
  c.raw_samples = true;
  return c;
}

OnnxResult<GigaamOnnx> GigaamOnnx::load(const std::filesystem::path& folder, std::optional<std::uint32_t> intra_threads) {
  const auto model_path = resolve_model_file(folder, "model", Quantization::Int8);
  const auto vocab_path = folder / "vocab.txt";
  std::error_code ec;
  if (!std::filesystem::exists(model_path, ec)) return std::unexpected(OnnxModelError::model_not_found(model_path));
  if (!std::filesystem::exists(vocab_path, ec)) return std::unexpected(OnnxModelError::model_not_found(vocab_path));
  log(LogLevel::Info, kGigaamTarget, "Loading GigaAM model from {}...", model_path.string());
  auto session = build_session(model_path, intra_threads);
  if (!session) return std::unexpected(session.error());
  auto vocab = load_vocab_file(vocab_path);
  if (!vocab) return std::unexpected(OnnxModelError::io(vocab.error()));
  const auto blank = vocab->blank_id.value_or(static_cast<std::int32_t>(vocab->pieces.size()));
  log(LogLevel::Info, kGigaamTarget, "Loaded vocabulary with {} tokens, blank_idx={}", vocab->pieces.size(), blank);
  return GigaamOnnx(std::move(*session), std::move(*vocab), blank);
}

OnnxResult<TranscriptionResult> GigaamOnnx::transcribe(std::span<const float> samples) {
  if (samples.size() < mel_config_.frame_length) return TranscriptionResult{};
  const FeatureMatrix mel = compute_mel(samples, mel_config_);
  log(LogLevel::Debug, kGigaamTarget, "Mel spectrogram shape: [{}, {}]", mel.rows, mel.cols);
  const auto frames = static_cast<std::int64_t>(mel.rows);
  const auto bands = static_cast<std::int64_t>(mel.cols);
  vonnx::Tensor features = vonnx::Tensor::uninitialized(vonnx::ElementType::Float, {1, bands, frames});
  float* out = features.mutable_data<float>();
  for (std::size_t t = 0; t < mel.rows; ++t)
    for (std::size_t b = 0; b < mel.cols; ++b) out[b * mel.rows + t] = mel.at(t, b);
  const std::vector<std::int64_t> length{frames};
  const vonnx::NamedTensor inputs[] = {{"features", std::move(features)},
                                       {"feature_lengths", vonnx::Tensor::from(length, {1})}};
  auto outputs = run_session(session_, inputs);
  if (!outputs) return std::unexpected(outputs.error());
  auto scores = first_output_3d(*outputs);
  if (!scores) return std::unexpected(scores.error());
  log(LogLevel::Debug, kGigaamTarget, "Log probs shape: {}", scores->shape);
  const auto view = LogitsView::row_major(scores->values.data(), static_cast<std::size_t>(scores->shape[0]),
                                          static_cast<std::size_t>(scores->shape[1]),
                                          static_cast<std::size_t>(scores->shape[2]));
  const auto decoded = ctc_greedy_decode(view, view.shape[1], static_cast<std::uint64_t>(blank_id_));
  std::vector<std::string> pieces;
  if (!decoded.empty()) {
    for (const std::uint64_t id : decoded.front().tokens) {
      if (id >= vocab_.pieces.size() || vocab_.pieces[id] == "<unk>") continue;
      pieces.push_back(vocab_.pieces[id]);
    }
  }
  return TranscriptionResult{gigaam_tokens_to_text(pieces), std::nullopt};
}

std::string gigaam_tokens_to_text(std::span<const std::string> pieces) {
  std::string joined;
  for (const auto& piece : pieces) joined += sentencepiece_to_text(piece);
  return tidy_piece_text(joined);
}

}  // namespace onnx_speech

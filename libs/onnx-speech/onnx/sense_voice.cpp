// SenseVoice: the model folder and its metadata, and the whole-recording CTC run with timing.
#include "onnx-speech/onnx/sense_voice.h"

#include <charconv>
#include <cstdlib>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <sodium.h>
#include <fmt/ranges.h>

#include "onnx-speech/decode/ctc.h"
#include "onnx-speech/decode/sentencepiece.h"
#include "onnx-speech/features/lfr.h"
#include "onnx-speech/log.h"
#include "onnx-speech/onnx/text_rules.h"
#include "text/utf8_chars.h"

namespace onnx_speech {

namespace {

constexpr std::string_view kSenseVoiceTarget = "onnx_speech::onnx::sense_voice";
// The frames the encoder puts in front: language, emotion, event and normalisation.
constexpr std::size_t kPromptFrames = 4;

// An integer metadata key, `fallback` when absent.
OnnxResult<std::int32_t> metadata_int(const vonnx::Session& session, std::string_view key,
                                      std::optional<std::int32_t> fallback) {
  const auto text = session.metadata(key);
  if (!text) {
    if (fallback) return *fallback;
    return std::unexpected(OnnxModelError::config(fmt::format("Missing required metadata key: {}", key)));
  }
  auto value = parse_metadata_int(*text);
  if (!value) return std::unexpected(OnnxModelError::config(fmt::format("failed to parse '{}': {}", key, value.error())));
  return *value;
}

OnnxResult<std::vector<float>> metadata_floats(const vonnx::Session& session, std::string_view key) {
  const auto text = session.metadata(key);
  if (!text) return std::vector<float>{};
  auto values = parse_metadata_floats(*text);
  if (!values) {
    return std::unexpected(OnnxModelError::config(fmt::format("failed to parse floats in '{}': {}", key, values.error())));
  }
  return std::move(*values);
}

vonnx::Tensor int32_one(std::int32_t value) { return vonnx::Tensor::from(std::vector<std::int32_t>{value}, {1}); }

}  // namespace

MelConfig sense_voice_mel_config(bool raw_samples) {
  MelConfig c;
  c.preemphasis = 0.97f;
  c.n_mels = 80;
  c.frame_length = 400;
  c.hop_length = 160;
  c.sample_rate = 16000;
  c.low_freq = 20.0f;
  c.hann_window = false;
  c.snip_edges = true;
  c.raw_samples = raw_samples;
  return c;
}

std::expected<std::int32_t, std::string> parse_metadata_int(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  bool negative = false;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::unexpected(std::string("invalid digit found in string"));
  std::int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) break;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(std::string("number too large to fit in target type"));
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::unexpected(std::string("number too small to fit in target type"));
  return static_cast<std::int32_t>(value);
}

std::expected<std::vector<float>, std::string> parse_metadata_floats(std::string_view text) {
  std::vector<float> values;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = text.find(',', at);
    std::string_view part = trim_white(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (part.empty()) return std::unexpected(std::string("cannot parse float from empty string"));
    std::string_view body = part;
    if (body.front() == '+') body.remove_prefix(1);
    if (body.empty() || body.front() == '+' || (part.front() == '+' && body.front() == '-'))
      return std::unexpected(std::string("invalid float literal"));
    float value = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (end != body.data() + body.size() || error == std::errc::invalid_argument)
      return std::unexpected(std::string("invalid float literal"));
    if (error == std::errc::result_out_of_range) {
      // Beyond the float range: infinity for a large magnitude, zero for a tiny one.
      const double wide = std::strtod(std::string(body).c_str(), nullptr);
      value = static_cast<float>(wide);
    }
    values.push_back(value);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return values;
}

std::optional<std::string> decode_base64_strict(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // The original alphabet with its padding; nothing is skipped, and the bits the padding leaves
  // over must be zero.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

OnnxResult<SenseVoiceOnnx> SenseVoiceOnnx::load(const std::filesystem::path& folder, std::optional<std::uint32_t> intra_threads) {
  const auto model_path = resolve_model_file(folder, "model", Quantization::Int8);
  const auto tokens_path = folder / "tokens.txt";
  std::error_code ec;
  if (!std::filesystem::exists(model_path, ec)) return std::unexpected(OnnxModelError::model_not_found(model_path));
  if (!std::filesystem::exists(tokens_path, ec)) return std::unexpected(OnnxModelError::model_not_found(tokens_path));
  log(LogLevel::Info, kSenseVoiceTarget, "Loading SenseVoice model from {}...", model_path.string());
  auto session = build_session(model_path, intra_threads);
  if (!session) return std::unexpected(session.error());
  SenseVoiceOnnx model(std::move(*session));
  for (const auto& input : model.session_.inputs()) model.input_names_.push_back(input.name);
  log(LogLevel::Debug, kSenseVoiceTarget, "Model inputs: {}", model.input_names_);
  const vonnx::Session& s = model.session_;

  const auto comment = s.metadata("comment");
  model.is_nano_ = comment && comment->find("Nano") != std::string::npos;
  struct IntKey {
    std::string_view key;
    std::optional<std::int32_t> fallback;
    std::int32_t* field;
  };
  std::int32_t lfr_size = 7, lfr_shift = 6, normalize = 0;
  for (const IntKey& k : {IntKey{"vocab_size", std::nullopt, &model.vocab_size_}, IntKey{"blank_id", 0, &model.blank_id_},
                          IntKey{"lfr_window_size", 7, &lfr_size}, IntKey{"lfr_window_shift", 6, &lfr_shift},
                          IntKey{"normalize_samples", 0, &normalize}}) {
    auto value = metadata_int(s, k.key, k.fallback);
    if (!value) return std::unexpected(value.error());
    *k.field = *value;
  }
  // A window or shift below 1 would stack nothing (or divide by zero): the model is broken.
  if (lfr_size < 1 || lfr_shift < 1) {
    return std::unexpected(OnnxModelError::config(
        fmt::format("lfr_window_size and lfr_window_shift must be positive, got {} and {}", lfr_size, lfr_shift)));
  }
  model.lfr_window_size_ = static_cast<std::size_t>(lfr_size);
  model.lfr_window_shift_ = static_cast<std::size_t>(lfr_shift);
  model.normalize_samples_ = normalize != 0;

  if (!model.is_nano_) {
    for (const IntKey& k : {IntKey{"with_itn", 14, &model.with_itn_}, IntKey{"without_itn", 15, &model.without_itn_}}) {
      auto value = metadata_int(s, k.key, k.fallback);
      if (!value) return std::unexpected(value.error());
      *k.field = *value;
    }
    for (const std::string_view code : {"auto", "zh", "en", "ja", "ko", "yue"}) {
      const std::string key = fmt::format("lang_{}", code);
      if (!s.metadata(key)) continue;
      auto value = metadata_int(s, key, std::nullopt);
      if (!value) return std::unexpected(value.error());
      model.language_ids_[std::string(code)] = *value;
    }
    if (model.language_ids_.empty()) model.language_ids_ = {{"auto", 0}, {"zh", 3}, {"en", 4}, {"yue", 7}, {"ja", 11}, {"ko", 12}};
    auto mean = metadata_floats(s, "neg_mean");
    if (!mean) return std::unexpected(mean.error());
    auto stddev = metadata_floats(s, "inv_stddev");
    if (!stddev) return std::unexpected(stddev.error());
    model.neg_mean_ = std::move(*mean);
    model.inv_stddev_ = std::move(*stddev);
  }
  log(LogLevel::Info, kSenseVoiceTarget, "Model metadata: vocab_size={}, lfr_window_size={}, lfr_window_shift={}, is_nano={}",
      model.vocab_size_, model.lfr_window_size_, model.lfr_window_shift_, model.is_nano_);

  auto tokens = load_tokens_file(tokens_path);
  if (!tokens) return std::unexpected(OnnxModelError::io(tokens.error()));
  model.tokens_ = std::move(*tokens);
  if (model.is_nano_) {
    log(LogLevel::Info, kSenseVoiceTarget, "FunASR Nano model detected, applying base64 decode to tokens");
    for (auto& [id, piece] : model.tokens_) {
      if (auto decoded = decode_base64_strict(piece); decoded && vireth::text::is_valid_utf8(*decoded)) piece = std::move(*decoded);
    }
  }
  return model;
}

OnnxResult<TranscriptionResult> SenseVoiceOnnx::transcribe(std::span<const float> samples, std::string_view language,
                                                           bool inverse_text_normalisation) {
  const FeatureMatrix fbank = compute_mel(samples, sense_voice_mel_config(normalize_samples_));
  log(LogLevel::Debug, kSenseVoiceTarget, "FBANK features: [{}, {}]", fbank.rows, fbank.cols);
  FeatureMatrix features = apply_lfr(fbank, lfr_window_size_, lfr_window_shift_);
  log(LogLevel::Debug, kSenseVoiceTarget, "After LFR: [{}, {}]", features.rows, features.cols);
  if (!is_nano_ && !neg_mean_.empty() && !apply_cmvn(features, neg_mean_, inv_stddev_)) {
    return std::unexpected(OnnxModelError::inference(
        fmt::format("neg_mean has {} and inv_stddev {} values, the features {} columns", neg_mean_.size(),
                    inv_stddev_.size(), features.cols)));
  }
  const std::size_t needed = is_nano_ ? 1 : 4;
  if (input_names_.size() < needed) {
    return std::unexpected(OnnxModelError::inference(
        fmt::format("the model declares {} inputs, the run needs {}", input_names_.size(), needed)));
  }
  const auto rows = static_cast<std::int64_t>(features.rows);
  std::vector<vonnx::NamedTensor> inputs;
  inputs.push_back({input_names_[0], vonnx::Tensor::from(features.data, {1, rows, static_cast<std::int64_t>(features.cols)})});
  if (!is_nano_) {
    std::int32_t language_id = 0;
    if (!language.empty()) {
      const auto found = language_ids_.find(std::string(language));
      if (found == language_ids_.end())
        return std::unexpected(OnnxModelError::config(fmt::format("Unknown language: {}", language)));
      language_id = found->second;
    }
    inputs.push_back({input_names_[1], int32_one(static_cast<std::int32_t>(rows))});
    inputs.push_back({input_names_[2], int32_one(language_id)});
    inputs.push_back({input_names_[3], int32_one(inverse_text_normalisation ? with_itn_ : without_itn_)});
  }
  auto outputs = run_session(session_, inputs);
  if (!outputs) return std::unexpected(outputs.error());
  auto scores = first_output_3d(*outputs);
  if (!scores) return std::unexpected(scores.error());
  log(LogLevel::Debug, kSenseVoiceTarget, "Logits shape: {}", scores->shape);
  const auto view = LogitsView::row_major(scores->values.data(), static_cast<std::size_t>(scores->shape[0]),
                                          static_cast<std::size_t>(scores->shape[1]),
                                          static_cast<std::size_t>(scores->shape[2]));
  std::size_t valid = view.shape[1];
  if (!is_nano_) {
    valid = features.rows + kPromptFrames;
    if (view.shape[1] < valid) {
      return std::unexpected(OnnxModelError::inference(
          fmt::format("the model gave {} frames, {} expected", view.shape[1], valid)));
    }
  }
  const auto decoded = ctc_greedy_decode(view, valid, static_cast<std::uint64_t>(static_cast<std::uint32_t>(blank_id_)));
  const CtcOutput empty;
  const CtcOutput& ctc = decoded.empty() ? empty : decoded.front();
  const std::size_t skip = is_nano_ ? 0 : kPromptFrames;

  TranscriptionResult result;
  if (ctc.tokens.size() < skip) return result;  // no text and no timing
  std::vector<std::string> pieces;
  std::string joined;
  for (std::size_t k = skip; k < ctc.tokens.size(); ++k) {
    const auto found = tokens_.find(static_cast<std::int64_t>(ctc.tokens[k]));
    pieces.push_back(found == tokens_.end() ? std::string() : found->second);
    joined += sentencepiece_to_text(pieces.back());
  }
  result.text = tidy_piece_text(joined);

  const float shift = static_cast<float>(lfr_window_shift_) * 0.01f;
  std::vector<float> stamps;
  for (std::size_t k = skip; k < ctc.tokens.size(); ++k) {
    const auto frame = static_cast<std::int64_t>(ctc.frames[k]) - static_cast<std::int64_t>(skip);
    stamps.push_back(static_cast<float>(frame) * shift);
  }
  std::vector<TranscriptSegment> segments;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const float end = k + 1 < stamps.size() ? stamps[k + 1] : stamps[k] + 0.06f;
    segments.push_back({stamps[k], end, pieces[k]});
  }
  result.segments = std::move(segments);
  return result;
}

}  // namespace onnx_speech

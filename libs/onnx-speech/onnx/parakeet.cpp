// Parakeet: the three sessions, greedy transducer decoding, and the timed words and segments.
#include "onnx-speech/onnx/parakeet.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "onnx-speech/decode/tokens.h"
#include "onnx-speech/log.h"
#include "onnx-speech/onnx/text_rules.h"

namespace onnx_speech {

namespace {

constexpr std::string_view kParakeetTarget = "onnx_speech::onnx::parakeet";
constexpr std::size_t kLeadPadSamples = 4000;   // 0.25 s at 16 kHz
constexpr int kMaxSymbolsPerFrame = 10;
constexpr float kSecondsPerFrame = 0.08f;
constexpr float kLastPieceSeconds = 0.05f;
constexpr std::string_view kParakeetWordMark = "\xE2\x96\x81";  // U+2581

struct PatternDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The clean-up pattern, compiled once and then only read.
const pcre2_code* clean_up_pattern() {
  static const std::unique_ptr<pcre2_code, PatternDeleter> pattern = [] {
    constexpr std::string_view source = R"(\A\s|\s\B|(\s)\b)";
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                     PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    return std::unique_ptr<pcre2_code, PatternDeleter>(code);
  }();
  return pattern.get();
}

// Whether the declared input is a tensor state of fixed first and third dimensions.
OnnxResult<void> check_state_input(const vonnx::Session& session, std::string_view name) {
  for (const auto& input : session.inputs()) {
    if (input.name != name || !input.is_tensor()) continue;
    if (input.shape.size() < 3 || input.shape[0] < 0 || input.shape[2] < 0) {
      return std::unexpected(OnnxModelError::inference(
          fmt::format("{} must have three dimensions with fixed first and third ones, declared {}", name, input.type_text)));
    }
  }
  return {};
}

// Zeros of [a, 1, c] for the declared state input `name`.
OnnxResult<vonnx::Tensor> zero_state(const vonnx::Session& session, const std::string& name) {
  for (const auto& input : session.inputs()) {
    if (input.name != name) continue;
    if (!input.is_tensor()) return std::unexpected(OnnxModelError::inference("Failed to get tensor shape for " + name));
    return vonnx::Tensor::zeros(vonnx::ElementType::Float, {input.shape[0], 1, input.shape[2]});
  }
  return std::unexpected(OnnxModelError::inference("Missing input: " + name));
}

OnnxResult<vonnx::Tensor> take_output(const vonnx::RunOutputs& outputs, std::string_view name) {
  if (const vonnx::Tensor* t = outputs.find(name)) return *t;
  return std::unexpected(OnnxModelError::inference(fmt::format("Missing output: {}", name)));
}

std::string strip_word_start(const std::string& text) {
  if (text.size() > 2 && std::string_view(text).starts_with(kParakeetWordMark)) return text.substr(kParakeetWordMark.size());
  if (!text.empty() && text.front() == ' ') return text.substr(1);
  return text;
}

void finish_word(std::vector<TimedPiece>& pieces, std::vector<TimedWord>& words) {
  if (pieces.empty()) return;
  std::string joined;
  for (const auto& piece : pieces) joined += strip_word_start(piece.text);
  TimedWord word{std::string(trim_white(joined)), std::move(pieces), 0, 0};
  pieces.clear();
  if (word.text.empty()) return;
  word.start = word.pieces.front().start;
  word.end = word.pieces.back().end;
  words.push_back(std::move(word));
}

}  // namespace

std::string parakeet_clean_text(std::string_view joined) {
  const pcre2_code* pattern = clean_up_pattern();
  if (pattern == nullptr) return std::string(joined);
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(pcre2_match_data_create_from_pattern(pattern, nullptr));
  std::string out;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(joined.data());
  PCRE2_SIZE at = 0;
  while (at <= joined.size()) {
    const int found = pcre2_match(pattern, subject, joined.size(), at, 0, match.get(), nullptr);
    if (found < 0) break;
    const PCRE2_SIZE* range = pcre2_get_ovector_pointer(match.get());
    out.append(joined.substr(at, range[0] - at));
    if (found > 1 && range[2] != PCRE2_UNSET) out.push_back(' ');
    // Every alternative matches one white-space character, so a match is never empty.
    at = range[1] > range[0] ? range[1] : range[0] + 1;
  }
  if (at < joined.size()) out.append(joined.substr(at));
  return out;
}

std::vector<TimedWord> tokens_to_timed_words(std::span<const TimedPiece> pieces) {
  std::vector<TimedWord> words;
  std::vector<TimedPiece> current;
  for (const auto& piece : pieces) {
    if (piece.blank) continue;
    const bool starts_word = (!piece.text.empty() && piece.text.front() == ' ') ||
                             (piece.text.size() > 2 && std::string_view(piece.text).starts_with(kParakeetWordMark));
    if (starts_word) finish_word(current, words);
    current.push_back(piece);
  }
  finish_word(current, words);
  return words;
}

std::vector<TranscriptSegment> words_to_segments(std::span<const TimedWord> words) {
  std::vector<TranscriptSegment> segments;
  std::vector<const TimedWord*> current;
  for (std::size_t i = 0; i < words.size(); ++i) {
    current.push_back(&words[i]);
    const bool closes = words[i].text.find_first_of(".!?") != std::string::npos || i + 1 == words.size();
    if (!closes) continue;
    std::string text;
    for (const TimedWord* word : current) {
      if (word->text.empty()) continue;
      if (!text.empty()) text += ' ';
      text += word->text;
    }
    if (!text.empty()) segments.push_back({current.front()->start, current.back()->end, std::move(text)});
    current.clear();
  }
  return segments;
}

OnnxResult<ParakeetOnnx> ParakeetOnnx::load(const std::filesystem::path& folder, std::optional<std::uint32_t> intra_threads) {
  const auto encoder_path = resolve_model_file(folder, "encoder-model", Quantization::Int8);
  const auto joint_path = resolve_model_file(folder, "decoder_joint-model", Quantization::Int8);
  const auto preprocessor_path = folder / "nemo128.onnx";
  auto encoder = build_session(encoder_path, intra_threads);
  if (!encoder) return std::unexpected(encoder.error());
  auto joint = build_session(joint_path, intra_threads);
  if (!joint) return std::unexpected(joint.error());
  auto preprocessor = build_session(preprocessor_path, intra_threads);
  if (!preprocessor) return std::unexpected(preprocessor.error());
  for (const std::string_view state : {"input_states_1", "input_states_2"}) {
    if (auto checked = check_state_input(*joint, state); !checked) return std::unexpected(checked.error());
  }
  auto vocab = load_vocab_file(folder / "vocab.txt");
  if (!vocab) return std::unexpected(OnnxModelError::io(vocab.error()));
  if (!vocab->blank_id) {
    return std::unexpected(
        OnnxModelError::io(std::make_error_code(std::errc::invalid_argument), "Missing <blk> token in vocabulary"));
  }
  ParakeetOnnx model(std::move(*encoder), std::move(*joint), std::move(*preprocessor));
  model.tokens_ = std::move(vocab->pieces);
  model.blank_idx_ = *vocab->blank_id;
  log(LogLevel::Info, kParakeetTarget, "Loaded vocabulary with {} tokens, blank_idx={}", model.tokens_.size(), model.blank_idx_);
  return model;
}

OnnxResult<TranscriptionResult> ParakeetOnnx::transcribe(std::span<const float> samples) {
  const auto n = static_cast<std::int64_t>(samples.size() + kLeadPadSamples);
  vonnx::Tensor waveform = vonnx::Tensor::zeros(vonnx::ElementType::Float, {1, n});
  std::copy(samples.begin(), samples.end(), waveform.mutable_data<float>() + kLeadPadSamples);
  const vonnx::Tensor lengths = vonnx::Tensor::from(std::vector<std::int64_t>{n}, {1});
  auto results = recognize(waveform, lengths);
  if (!results) return std::unexpected(results.error());
  if (results->empty()) return std::unexpected(OnnxModelError::inference("No transcription result returned"));
  const ParakeetResult& first = results->front();

  std::vector<TimedPiece> pieces;
  const std::size_t count = std::min(first.timestamps.size(), first.tokens.size());
  for (std::size_t i = 0; i < count; ++i) {
    const float start = first.timestamps[i];
    const float end = i + 1 < first.timestamps.size() ? first.timestamps[i + 1] : start + kLastPieceSeconds;
    pieces.push_back({first.tokens[i], start, end, trim_white(first.tokens[i]).empty()});
  }
  const auto words = tokens_to_timed_words(pieces);
  std::vector<TranscriptSegment> segments;
  for (auto& segment : words_to_segments(words)) {
    if (!trim_white(segment.text).empty()) segments.push_back(std::move(segment));
  }
  return TranscriptionResult{first.text, std::move(segments)};
}

OnnxResult<std::vector<ParakeetResult>> ParakeetOnnx::recognize(const vonnx::Tensor& waveforms, const vonnx::Tensor& lengths) {
  const vonnx::NamedTensor pre_inputs[] = {{"waveforms", waveforms}, {"waveforms_lens", lengths}};
  auto pre = run_session(preprocessor_, pre_inputs);
  if (!pre) return std::unexpected(pre.error());
  auto features = take_output(*pre, "features");
  if (!features) return std::unexpected(features.error());
  auto feature_lengths = take_output(*pre, "features_lens");
  if (!feature_lengths) return std::unexpected(feature_lengths.error());

  const vonnx::NamedTensor encoder_inputs[] = {{"audio_signal", std::move(*features)}, {"length", std::move(*feature_lengths)}};
  auto encoded = run_session(encoder_, encoder_inputs);
  if (!encoded) return std::unexpected(encoded.error());
  auto frames = output_floats(*encoded, "outputs");
  if (!frames) return std::unexpected(frames.error());
  auto frame_counts = output_ints(*encoded, "encoded_lengths");
  if (!frame_counts) return std::unexpected(frame_counts.error());
  if (frames->shape.size() != 3) {
    return std::unexpected(OnnxModelError::inference(
        fmt::format("the encoder output must be [batch, width, frames], got {}", frames->shape)));
  }
  const std::int64_t batch = frames->shape[0], width = frames->shape[1], steps = frames->shape[2];
  std::vector<ParakeetResult> results;
  const auto entries = std::min<std::int64_t>(batch, static_cast<std::int64_t>(frame_counts->values.size()));
  std::vector<float> entry(static_cast<std::size_t>(steps * width));
  for (std::int64_t b = 0; b < entries; ++b) {
    const std::int64_t count = frame_counts->values[static_cast<std::size_t>(b)];
    if (count < 0 || count > steps) {
      return std::unexpected(OnnxModelError::inference(
          fmt::format("encoded_lengths gives {} frames, the encoder produced {}", count, steps)));
    }
    // [width, frames] to [frames, width].
    const float* source = frames->values.data() + b * width * steps;
    for (std::int64_t d = 0; d < width; ++d)
      for (std::int64_t t = 0; t < steps; ++t) entry[static_cast<std::size_t>(t * width + d)] = source[d * steps + t];
    auto decoded = decode_entry(entry, count, width);
    if (!decoded) return std::unexpected(decoded.error());
    results.push_back(std::move(*decoded));
  }
  return results;
}

OnnxResult<ParakeetResult> ParakeetOnnx::decode_entry(std::span<const float> frames, std::int64_t count, std::int64_t width) {
  auto state1 = zero_state(decoder_joint_, "input_states_1");
  if (!state1) return std::unexpected(state1.error());
  auto state2 = zero_state(decoder_joint_, "input_states_2");
  if (!state2) return std::unexpected(state2.error());

  std::vector<std::int32_t> emitted;
  std::vector<std::int64_t> emitted_frames;
  const vonnx::Tensor target_length = vonnx::Tensor::from(std::vector<std::int32_t>{1}, {1});
  std::int64_t t = 0;
  int on_frame = 0;
  const auto vocab = static_cast<std::int64_t>(tokens_.size());
  while (t < count) {
    const auto row = frames.subspan(static_cast<std::size_t>(t * width), static_cast<std::size_t>(width));
    const std::int32_t previous = emitted.empty() ? blank_idx_ : emitted.back();
    const vonnx::NamedTensor inputs[] = {
        {"encoder_outputs", vonnx::Tensor::from(row, {1, width, 1})},
        {"targets", vonnx::Tensor::from(std::vector<std::int32_t>{previous}, {1, 1})},
        {"target_length", target_length},
        {"input_states_1", *state1},
        {"input_states_2", *state2}};
    auto outputs = run_session(decoder_joint_, inputs);
    if (!outputs) return std::unexpected(outputs.error());
    auto scores = output_floats(*outputs, "outputs");
    if (!scores) return std::unexpected(scores.error());
    auto next1 = take_output(*outputs, "output_states_1");
    if (!next1) return std::unexpected(next1.error());
    auto next2 = take_output(*outputs, "output_states_2");
    if (!next2) return std::unexpected(next2.error());

    // Entry 0 of the first axis; a scalar counts as one score.
    std::int64_t m = static_cast<std::int64_t>(scores->values.size());
    if (!scores->shape.empty()) m = scores->shape[0] == 0 ? 0 : m / scores->shape[0];
    m = std::min(m, vocab);
    std::int32_t symbol = blank_idx_;
    if (m > 0) {
      std::int64_t best = 0;
      for (std::int64_t i = 1; i < m; ++i) {
        if (!(scores->values[static_cast<std::size_t>(i)] < scores->values[static_cast<std::size_t>(best)])) best = i;
      }
      symbol = static_cast<std::int32_t>(best);
    }
    if (symbol != blank_idx_) {
      *state1 = std::move(*next1);
      *state2 = std::move(*next2);
      emitted.push_back(symbol);
      emitted_frames.push_back(t);
      if (++on_frame == kMaxSymbolsPerFrame) {
        ++t;
        on_frame = 0;
      }
    } else {
      ++t;
      on_frame = 0;
    }
  }

  ParakeetResult result;
  std::string joined;
  for (const std::int32_t id : emitted) {
    if (id < 0 || id >= vocab) continue;
    result.tokens.push_back(tokens_[static_cast<std::size_t>(id)]);
    joined += result.tokens.back();
  }
  result.text = parakeet_clean_text(joined);
  for (const std::int64_t frame : emitted_frames) result.timestamps.push_back(static_cast<float>(frame) * kSecondsPerFrame);
  return result;
}

}  // namespace onnx_speech

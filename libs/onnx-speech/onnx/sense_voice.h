// A SenseVoice CTC speech model exported as one ONNX file (and its Nano variant), run over a
// whole recording: fbank features stacked at a low frame rate, the language and text
// normalisation choices as inputs, greedy CTC decoding with per-token timing. One caller at a
// time per model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "onnx-speech/decode/tokens.h"
#include "onnx-speech/features/mel.h"
#include "onnx-speech/onnx/session.h"

namespace onnx_speech {

// The SenseVoice front end: 80 bands, 400-sample Hamming window, hop 160, 20 Hz up at 16 kHz,
// pre-emphasis 0.97, whole frames only; `raw_samples` from the model's metadata.
MelConfig sense_voice_mel_config(bool raw_samples);

class SenseVoiceOnnx {
 public:
  // The folder holds "model.int8.onnx" or "model.onnx", and "tokens.txt".
  // `intra_threads` is the intra-op thread count of its sessions (a benchmark's choice); without
  // it they keep the executor's default, as the program's do.
  static OnnxResult<SenseVoiceOnnx> load(const std::filesystem::path& folder,
                                std::optional<std::uint32_t> intra_threads = std::nullopt);

  // `language` "" uses id 0; any other code must be one the model knows.
  OnnxResult<TranscriptionResult> transcribe(std::span<const float> samples, std::string_view language,
                                             bool inverse_text_normalisation);

  bool is_nano() const { return is_nano_; }
  const std::map<std::string, std::int32_t>& language_ids() const { return language_ids_; }
  const TokenMap& tokens() const { return tokens_; }

 private:
  explicit SenseVoiceOnnx(vonnx::Session session) : session_(std::move(session)) {}

  vonnx::Session session_;
  std::vector<std::string> input_names_;
  TokenMap tokens_;
  std::map<std::string, std::int32_t> language_ids_;
  std::int32_t with_itn_ = 14;
  std::int32_t without_itn_ = 15;
  std::int32_t blank_id_ = 0;
  std::int32_t vocab_size_ = 0;
  std::size_t lfr_window_size_ = 7;
  std::size_t lfr_window_shift_ = 6;
  bool normalize_samples_ = false;
  bool is_nano_ = false;
  std::vector<float> neg_mean_;
  std::vector<float> inv_stddev_;
};

// A signed 32-bit decimal (optional sign, digits only), or the parse error's text ("cannot parse
// integer from empty string", "invalid digit found in string", "number too large to fit in target
// type", "number too small to fit in target type").
std::expected<std::int32_t, std::string> parse_metadata_int(std::string_view text);
// Comma-separated floats, each trimmed; one bad part fails the whole list ("cannot parse float
// from empty string", "invalid float literal").
std::expected<std::vector<float>, std::string> parse_metadata_floats(std::string_view text);
// Standard Base64 with canonical padding; std::nullopt for anything else.
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace onnx_speech

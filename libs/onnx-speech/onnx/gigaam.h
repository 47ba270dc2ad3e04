// A GigaAM CTC speech model exported as one ONNX file, run over a whole recording: log-mel
// features [1, 64, T] and their length in, per-frame scores out, greedy CTC decoding into text.
// GigaAM gives no timing. One caller at a time per model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "onnx-speech/decode/tokens.h"
#include "onnx-speech/features/mel.h"
#include "onnx-speech/onnx/session.h"

namespace onnx_speech {

// The GigaAM front end: 64 bands, 320-sample Hann window, hop 160, 0-8000 Hz at 16 kHz,
// spectrogram mode.
MelConfig gigaam_mel_config();

class GigaamOnnx {
 public:
  // The folder holds "model.int8.onnx" or "model.onnx", and "vocab.txt".
  // `intra_threads` is the intra-op thread count of its sessions (a benchmark's choice); without
  // it they keep the executor's default, as the program's do.
  static OnnxResult<GigaamOnnx> load(const std::filesystem::path& folder,
                                std::optional<std::uint32_t> intra_threads = std::nullopt);

  // Fewer than 320 samples give empty text without running the model.
  OnnxResult<TranscriptionResult> transcribe(std::span<const float> samples);

  std::int32_t blank_id() const { return blank_id_; }
  const VocabTable& vocab() const { return vocab_; }

 private:
  GigaamOnnx(vonnx::Session session, VocabTable vocab, std::int32_t blank_id)
      : session_(std::move(session)), vocab_(std::move(vocab)), blank_id_(blank_id) {}

  vonnx::Session session_;
  VocabTable vocab_;
  std::int32_t blank_id_ = 0;
  MelConfig mel_config_ = gigaam_mel_config();
};

// The pieces joined (each "▁" a space), trimmed at both ends, and " '" made "'".
std::string gigaam_tokens_to_text(std::span<const std::string> pieces);

}  // namespace onnx_speech

// A Parakeet transducer speech model: a preprocessor ("nemo128.onnx") that makes features from
// the waveform, an encoder, and a prediction-and-joint network stepped once per emitted symbol
// with two recurrent states. Greedy decoding with at most 10 symbols per encoder frame; every
// symbol takes the time of its frame (0.08 s a frame), and the symbols are grouped into timed
// words and sentence segments. The loaded model is only read; one caller at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "onnx-speech/onnx/session.h"

namespace onnx_speech {

// One batch entry of the recogniser.
struct ParakeetResult {
  std::string text;               // cleaned up
  std::vector<float> timestamps;  // seconds, one per emitted symbol
  std::vector<std::string> tokens;
};

struct TimedPiece {
  std::string text;
  float start = 0;
  float end = 0;
  bool blank = false;  // empty or only white space
};

struct TimedWord {
  std::string text;
  std::vector<TimedPiece> pieces;
  float start = 0;
  float end = 0;
};

class ParakeetOnnx {
 public:
  // The folder holds "encoder-model[.int8].onnx", "decoder_joint-model[.int8].onnx",
  // "nemo128.onnx" and "vocab.txt" (which must name "<blk>").
  // `intra_threads` is the intra-op thread count of its sessions (a benchmark's choice); without
  // it they keep the executor's default, as the program's do.
  static OnnxResult<ParakeetOnnx> load(const std::filesystem::path& folder,
                                std::optional<std::uint32_t> intra_threads = std::nullopt);

  // Puts 0.25 s of silence in front; every time counts from the start of that padding.
  OnnxResult<TranscriptionResult> transcribe(std::span<const float> samples);

  // waveforms [batch, n] and their lengths; one result per batch entry.
  OnnxResult<std::vector<ParakeetResult>> recognize(const vonnx::Tensor& waveforms, const vonnx::Tensor& lengths);

  std::size_t vocab_size() const { return tokens_.size(); }
  std::int32_t blank_idx() const { return blank_idx_; }

 private:
  ParakeetOnnx(vonnx::Session encoder, vonnx::Session decoder_joint, vonnx::Session preprocessor)
      : encoder_(std::move(encoder)), decoder_joint_(std::move(decoder_joint)), preprocessor_(std::move(preprocessor)) {}

  // Greedy decoding of one entry's [frames, width] encoded frames.
  OnnxResult<ParakeetResult> decode_entry(std::span<const float> frames, std::int64_t count, std::int64_t width);

  vonnx::Session encoder_;
  vonnx::Session decoder_joint_;
  vonnx::Session preprocessor_;
  std::vector<std::string> tokens_;
  std::int32_t blank_idx_ = 0;
};

// Pieces grouped into words: a piece that begins with a space (or with "▁", when longer than two
// bytes) starts a word; blank pieces are skipped; a word whose text is empty is dropped.
std::vector<TimedWord> tokens_to_timed_words(std::span<const TimedPiece> pieces);
// Words grouped into segments, each closed after a word holding ".", "!" or "?" and at the end.
std::vector<TranscriptSegment> words_to_segments(std::span<const TimedWord> words);
// The joined pieces cleaned up: white space at the start and before anything but a word
// character removed, a run before a word character made one space (Unicode classes).
std::string parakeet_clean_text(std::string_view joined);

}  // namespace onnx_speech

// A Moonshine speech model: an encoder that reads the raw 16 kHz waveform and a merged decoder
// stepped once per token over a key/value cache it returns after every step (the first step runs
// without the cache, the later ones with it), with a JSON tokenizer beside them. Greedy decoding,
// text only. The loaded model is only read; one caller at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "onnx-speech/onnx/session.h"

namespace onnx_speech {

// Decoder layers and head size of a model size variant: 6 and 36 below 7, else 8 and 52.
struct MoonshineShape {
  std::int64_t layers = 8;
  std::int64_t head_size = 52;
};
MoonshineShape moonshine_shape(std::uint8_t variant);

// The token budget of `sample_count` samples: ceil(seconds × the variant's tokens per second),
// in 32-bit floats. A variant past 8 has no budget (0).
std::uint64_t moonshine_max_length(std::size_t sample_count, std::uint8_t variant);

class MoonshineOnnx {
 public:
  // The folder holds "encoder_model.onnx", "decoder_model_merged.onnx" and "tokenizer.json".
  // `intra_threads` is the intra-op thread count of its sessions (a benchmark's choice); without
  // it they keep the executor's default, as the program's do.
  static OnnxResult<MoonshineOnnx> load(const std::filesystem::path& folder,
                                   std::optional<std::uint32_t> intra_threads = std::nullopt);

  // Refuses audio shorter than 0.1 s or longer than 64 s; the budget is the variant's.
  OnnxResult<TranscriptionResult> transcribe(std::span<const float> samples);
  // The same with a budget the caller has computed: at most `max_length` decoder runs.
  OnnxResult<TranscriptionResult> transcribe(std::span<const float> samples, std::uint64_t max_length);

  std::uint8_t variant() const { return variant_; }
  const std::vector<std::uint32_t>& special_ids() const { return special_ids_; }
  const std::unordered_map<std::uint32_t, std::string>& vocab() const { return vocab_; }

 private:
  MoonshineOnnx(vonnx::Session encoder, vonnx::Session decoder) : encoder_(std::move(encoder)), decoder_(std::move(decoder)) {}

  std::string tokens_to_text(std::span<const std::int64_t> tokens) const;

  vonnx::Session encoder_;
  vonnx::Session decoder_;
  std::vector<std::uint32_t> special_ids_;
  std::unordered_map<std::uint32_t, std::string> vocab_;
  std::vector<std::string> encoder_input_names_;
  std::vector<std::string> decoder_input_names_;
  std::uint8_t variant_ = 7;
};

}  // namespace onnx_speech

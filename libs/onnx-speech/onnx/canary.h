// A Canary speech model: a preprocessor ("nemo128.onnx") that makes features from the waveform,
// an encoder, and a decoder run once per token over one cache tensor of its hidden states
// ("decoder_mems"), started from a nine-token task prompt (languages, punctuation, inverse text
// normalisation, no timestamps, no speaker labels). Greedy decoding, text only. The loaded model
// is only read; one caller at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "onnx-speech/onnx/session.h"

namespace onnx_speech {

struct CanaryVocab {
  std::unordered_map<std::string, std::int64_t> ids_by_piece;
  std::unordered_map<std::int64_t, std::string> pieces_by_id;
  std::int64_t eos_id = 0;
};

// V2 from 10,000 distinct pieces on; it asks for inverse text normalisation.
enum class CanaryVariant : std::uint8_t { Flash = 0, V2 = 1 };
std::string_view canary_variant_name(CanaryVariant variant);

// What one run asks for; the languages are codes such as "en".
struct CanaryTask {
  std::string source_language = "en";
  std::string target_language = "en";
  bool punctuation = true;
  bool inverse_text_normalisation = false;
  std::uint32_t max_tokens = 1024;
};

// "vocab.txt": a piece, one space and a signed decimal id a line (split at the last space; blank
// lines allowed and counted). A later line replaces an earlier one of the same piece or id.
OnnxResult<CanaryVocab> load_canary_vocab(const std::filesystem::path& path);

// The nine prompt ids, or Config "Prompt token not found in vocabulary: {piece}".
OnnxResult<std::vector<std::int64_t>> canary_prompt(const CanaryVocab& vocab, std::string_view source,
                                                    std::string_view target, bool punctuation, bool itn);

// Greedy decoding from the prompt: the whole prompt at the first step, then the last token with
// the cache the step before returned; at most max_tokens - (prompt length) steps.
OnnxResult<std::string> canary_decode(vonnx::Session& decoder, const vonnx::Tensor& embeddings, const vonnx::Tensor& mask,
                                      std::span<const std::int64_t> prompt, const CanaryVocab& vocab, std::uint32_t max_tokens);

class CanaryOnnx {
 public:
  // The folder holds "nemo128.onnx", "encoder-model[.int8].onnx", "decoder-model[.int8].onnx" and
  // "vocab.txt" (which must name "<|endoftext|>").
  // `intra_threads` is the intra-op thread count of its sessions (a benchmark's choice); without
  // it they keep the executor's default, as the program's do.
  static OnnxResult<CanaryOnnx> load(const std::filesystem::path& folder,
                                std::optional<std::uint32_t> intra_threads = std::nullopt);

  // No language or "auto" decodes English; translate makes the target English. Punctuation is
  // always asked, inverse text normalisation by the V2 variant.
  OnnxResult<TranscriptionResult> transcribe(std::span<const float> samples, std::optional<std::string_view> language,
                                             bool translate);
  // The same with the task the caller has settled.
  OnnxResult<TranscriptionResult> transcribe(std::span<const float> samples, const CanaryTask& task);

  CanaryVariant variant() const { return variant_; }
  const CanaryVocab& vocab() const { return vocab_; }

 private:
  CanaryOnnx(vonnx::Session preprocessor, vonnx::Session encoder, vonnx::Session decoder)
      : preprocessor_(std::move(preprocessor)), encoder_(std::move(encoder)), decoder_(std::move(decoder)) {}

  vonnx::Session preprocessor_;
  vonnx::Session encoder_;
  vonnx::Session decoder_;
  CanaryVocab vocab_;
  CanaryVariant variant_ = CanaryVariant::Flash;
};

}  // namespace onnx_speech

// A Cohere speech model: an encoder that reads the raw waveform and gives the cross-attention keys
// and values, and a decoder stepped once per token over two fixed-size self-attention caches
// ([8, 1, 8, 1024, 128] each) that it returns after every step, started from a nine-piece prompt.
// Greedy decoding, text only. The loaded model is only read; one caller at a time.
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
#include "onnx-speech/onnx/session.h"

namespace onnx_speech {

// folder/first, folder/second, folder/"onnx"/first, folder/"onnx"/second: the first that exists;
// none is ModelNotFound of folder/missing_name.
OnnxResult<std::filesystem::path> cohere_pick_file(const std::filesystem::path& folder, std::string_view first,
                                                   std::string_view second, std::string_view missing_name);

// The first of preferred and alternatives that `declared` holds, else preferred.
std::string find_token_in_list(const std::vector<std::string>& declared, std::string_view preferred,
                               std::span<const std::string_view> alternatives);

// The ids of the pieces found; a missing piece is skipped with a warning.
std::vector<std::int64_t> cohere_prompt_ids(const std::map<std::string, std::uint32_t>& ids_by_piece,
                                            std::span<const std::string> pieces);

// Byte pieces joined as bytes, tags, "<unk>", "<pad>", blank pieces and ids past the table dropped,
// invalid UTF-8 made U+FFFD, trimmed, and " '" made "'".
std::string cohere_tokens_to_text(const VocabTable& vocab, std::span<const std::int64_t> ids);

class CohereOnnx {
 public:
  // `intra_threads` is the intra-op thread count of its sessions (a benchmark's choice); without
  // it they keep the executor's default, as the program's do.
  static OnnxResult<CohereOnnx> load(const std::filesystem::path& folder,
                                std::optional<std::uint32_t> intra_threads = std::nullopt);

  // No language or "auto" is English; "zh-Hans" and "zh-Hant" are "zh"; a code whose tag the
  // vocabulary lacks decodes as English.
  OnnxResult<TranscriptionResult> transcribe(std::span<const float> samples, std::optional<std::string_view> language);

  std::uint32_t eos_id() const { return eos_id_; }

 private:
  CohereOnnx(vonnx::Session encoder, vonnx::Session decoder) : encoder_(std::move(encoder)), decoder_(std::move(decoder)) {}

  vonnx::Session encoder_;
  vonnx::Session decoder_;
  VocabTable vocab_;
  std::map<std::string, std::uint32_t> ids_by_piece_;
  std::string encoder_input_name_;
  std::vector<std::string> decoder_input_names_;
  std::uint32_t eos_id_ = 3;
};

}  // namespace onnx_speech

// The ONNX model families behind one engine interface: the loader that dispatches a model's
// files to its family, the process-wide accelerator preference, and the forwarding of the
// families' log records into the program's log.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/catalog.h"
#include "onnx-speech/onnx/session.h"

namespace vireth::transcription {

// The text an engine recognised, or its own error text.
using OnnxText = std::expected<std::string, std::string>;

struct CanaryOptions {
  std::string source_language;
  std::string target_language;
  bool punctuation_and_capitals = true;
  bool inverse_text_normalisation = false;
  std::uint32_t max_generated_tokens = 1024;
};

// The decode calls of a loaded ONNX model. Each is given the whole recording (16 kHz mono) and
// is called only on the model of its own family; a family's engine overrides its own call.
class OnnxEngine {
 public:
  virtual ~OnnxEngine() = default;
  // Pads 0.25 s of silence in front itself; no result at all is std::nullopt.
  virtual std::expected<std::optional<std::string>, std::string> parakeet_transcribe(std::span<const float> samples);
  // Refuses recordings shorter than 0.1 s or longer than 64 s.
  virtual OnnxText moonshine_transcribe(std::span<const float> samples, std::uint64_t max_tokens);
  // The pieces of the generated tokens, in order.
  virtual std::expected<std::vector<std::string>, std::string> moonshine_streaming_step(std::span<const float> samples);
  virtual OnnxText sense_voice_transcribe(std::span<const float> samples, std::string_view language,
                                          bool inverse_text_normalisation);
  virtual OnnxText gigaam_transcribe(std::span<const float> samples);
  virtual OnnxText canary_transcribe(std::span<const float> samples, const CanaryOptions& options);
  virtual OnnxText cohere_transcribe(std::span<const float> samples, std::string_view language);
};

// One loaded model of an ONNX family, with the facts read from it at load.
struct OnnxModel {
  catalog::EngineType family = catalog::EngineType::Parakeet;
  std::filesystem::path files;
  std::shared_ptr<OnnxEngine> engine;  // never null in a model load_onnx_model returned
  bool canary_inverse_text_normalisation = false;
  std::uint64_t gigaam_min_samples = 0;  // fewer samples give no features
  std::uint8_t moonshine_variant = 0;    // 0 to 8
};

// "CPU" for Auto and Cpu, then "CUDA", "DirectML", "ROCm" (a value above Rocm counts as Rocm).
std::string_view onnx_accelerator_name(onnx_speech::OrtAccelerator accelerator);

// Stores the preference in ORT_ACCELERATOR, which every later session creation reads.
void set_onnx_accelerator(onnx_speech::OrtAccelerator accelerator);
onnx_speech::OrtAccelerator onnx_accelerator();

// Sends the ONNX families' log records to the program's log under their own targets. Called once
// at start; safe to call again.
void forward_onnx_logs();

// Loads a model of `family` (never TranscribeCpp) from its files.
std::expected<OnnxModel, std::string> load_onnx_model(catalog::EngineType family, const std::filesystem::path& files);

}  // namespace vireth::transcription

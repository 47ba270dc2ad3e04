// The whole-recording decode on the ONNX engines.
#include "transcription/transcription_manager/onnx_pass.h"

#include <cmath>

#include <fmt/format.h>

#include "onnx-speech/onnx/moonshine_streaming.h"

namespace vireth::transcription {
namespace {

using catalog::EngineType;

std::string_view failure_prefix(EngineType family) {
  switch (family) {
    case EngineType::Parakeet: return "Parakeet transcription failed: ";
    case EngineType::Moonshine: return "Moonshine transcription failed: ";
    case EngineType::MoonshineStreaming: return "Moonshine streaming transcription failed: ";
    case EngineType::SenseVoice: return "SenseVoice transcription failed: ";
    case EngineType::GigaAM: return "GigaAM transcription failed: ";
    case EngineType::Canary: return "Canary transcription failed: ";
    case EngineType::Cohere: return "Cohere transcription failed: ";
    case EngineType::TranscribeCpp: break;
  }
  return "Transcription failed: ";
}

OnnxText call_engine(const OnnxModel& model, std::span<const float> samples, std::string_view language,
                     bool translate_to_english) {
  OnnxEngine& engine = *model.engine;
  switch (model.family) {
    case EngineType::Parakeet: {
      auto r = engine.parakeet_transcribe(samples);
      if (!r) return std::unexpected(r.error());
      if (!*r) return std::unexpected(std::string("No transcription result returned"));
      return std::move(**r);
    }
    case EngineType::Moonshine: {
      const auto limit = moonshine_token_limit(samples.size(), model.moonshine_variant);
      if (!limit) return std::unexpected(fmt::format("unknown model variant {}", model.moonshine_variant));
      return engine.moonshine_transcribe(samples, *limit);
    }
    case EngineType::MoonshineStreaming: {
      auto r = engine.moonshine_streaming_step(samples);
      if (!r) return std::unexpected(r.error());
      return join_streaming_pieces(*r);
    }
    case EngineType::SenseVoice: return engine.sense_voice_transcribe(samples, sense_voice_language(language), true);
    case EngineType::GigaAM:
      if (samples.size() < model.gigaam_min_samples) return std::string();
      return engine.gigaam_transcribe(samples);
    case EngineType::Canary:
      return engine.canary_transcribe(samples, canary_options(language, translate_to_english, model.canary_inverse_text_normalisation));
    case EngineType::Cohere: return engine.cohere_transcribe(samples, cohere_language(language));
    case EngineType::TranscribeCpp: break;
  }
  return std::unexpected(std::string("the model is not an ONNX model"));
}

}  // namespace

std::optional<std::uint64_t> moonshine_token_limit(std::size_t samples, std::uint8_t variant) {
  if (variant >= kMoonshineTokensPerSecond.size()) return std::nullopt;
  return static_cast<std::uint64_t>(std::ceil(static_cast<double>(samples) / kSpeechSampleRate * kMoonshineTokensPerSecond[variant]));
}

std::string join_streaming_pieces(const std::vector<std::string>& pieces) {
  return onnx_speech::streaming_pieces_to_text(pieces);
}

std::string sense_voice_language(std::string_view language) {
  if (language == "zh-Hans" || language == "zh-Hant") return "zh";
  for (const std::string_view known : {"zh", "en", "ja", "ko", "yue"})
    if (language == known) return std::string(language);
  return "auto";
}

CanaryOptions canary_options(std::string_view language, bool translate_to_english, bool inverse_text_normalisation) {
  CanaryOptions options;
  options.source_language = language == "auto" ? "en" : std::string(language);
  options.target_language = translate_to_english ? "en" : options.source_language;
  options.inverse_text_normalisation = inverse_text_normalisation;
  return options;
}

std::string cohere_language(std::string_view language) {
  if (language == "auto") return "en";
  if (language == "zh-Hans" || language == "zh-Hant") return "zh";
  return std::string(language);
}

std::expected<std::string, std::string> onnx_recording_pass(const OnnxModel& model, std::span<const float> samples,
                                                            std::string_view language, bool translate_to_english) {
  const std::string_view prefix = failure_prefix(model.family);
  auto text = call_engine(model, samples, language, translate_to_english);
  if (!text) return std::unexpected(std::string(prefix) + text.error());
  return text;
}

}  // namespace vireth::transcription

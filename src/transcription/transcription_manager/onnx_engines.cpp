// The ONNX families behind the engine interface: the loader's dispatch by family, the
// accelerator preference, the log forwarding and the engine calls' answers for a family that does
// not override them.
#include "transcription/transcription_manager/onnx_engines.h"

#include "core/logging/log.h"
#include "onnx-speech/features/mel.h"
#include "onnx-speech/log.h"
#include "onnx-speech/onnx/canary.h"
#include "onnx-speech/onnx/cohere.h"
#include "onnx-speech/onnx/gigaam.h"
#include "onnx-speech/onnx/moonshine.h"
#include "onnx-speech/onnx/moonshine_streaming.h"
#include "onnx-speech/onnx/parakeet.h"
#include "onnx-speech/onnx/sense_voice.h"

namespace vireth::transcription {

namespace {

using onnx_speech::OrtAccelerator;

std::string not_this_family() { return "the loaded model is not of this engine's family"; }

class SenseVoiceEngine final : public OnnxEngine {
 public:
  explicit SenseVoiceEngine(onnx_speech::SenseVoiceOnnx model) : model_(std::move(model)) {}
  OnnxText sense_voice_transcribe(std::span<const float> samples, std::string_view language,
                                  bool inverse_text_normalisation) override {
    auto result = model_.transcribe(samples, language, inverse_text_normalisation);
    if (!result) return std::unexpected(result.error().message());
    return std::move(result->text);
  }

 private:
  onnx_speech::SenseVoiceOnnx model_;
};

class GigaamEngine final : public OnnxEngine {
 public:
  explicit GigaamEngine(onnx_speech::GigaamOnnx model) : model_(std::move(model)) {}
  OnnxText gigaam_transcribe(std::span<const float> samples) override {
    auto result = model_.transcribe(samples);
    if (!result) return std::unexpected(result.error().message());
    return std::move(result->text);
  }

 private:
  onnx_speech::GigaamOnnx model_;
};

class ParakeetEngine final : public OnnxEngine {
 public:
  explicit ParakeetEngine(onnx_speech::ParakeetOnnx model) : model_(std::move(model)) {}
  std::expected<std::optional<std::string>, std::string> parakeet_transcribe(std::span<const float> samples) override {
    auto result = model_.transcribe(samples);
    if (!result) return std::unexpected(result.error().message());
    return std::optional<std::string>(std::move(result->text));
  }

 private:
  onnx_speech::ParakeetOnnx model_;
};

class MoonshineEngine final : public OnnxEngine {
 public:
  explicit MoonshineEngine(onnx_speech::MoonshineOnnx model) : model_(std::move(model)) {}
  OnnxText moonshine_transcribe(std::span<const float> samples, std::uint64_t max_tokens) override {
    auto result = model_.transcribe(samples, max_tokens);
    if (!result) return std::unexpected(result.error().message());
    return std::move(result->text);
  }

 private:
  onnx_speech::MoonshineOnnx model_;
};

class MoonshineStreamingEngine final : public OnnxEngine {
 public:
  explicit MoonshineStreamingEngine(onnx_speech::MoonshineStreamingOnnx model) : model_(std::move(model)) {}
  std::expected<std::vector<std::string>, std::string> moonshine_streaming_step(std::span<const float> samples) override {
    auto tokens = model_.step(samples);
    if (!tokens) return std::unexpected(tokens.error().message());
    return model_.token_pieces(*tokens);
  }

 private:
  onnx_speech::MoonshineStreamingOnnx model_;
};

class CanaryEngine final : public OnnxEngine {
 public:
  explicit CanaryEngine(onnx_speech::CanaryOnnx model) : model_(std::move(model)) {}
  OnnxText canary_transcribe(std::span<const float> samples, const CanaryOptions& options) override {
    const onnx_speech::CanaryTask task{options.source_language, options.target_language, options.punctuation_and_capitals,
                                       options.inverse_text_normalisation, options.max_generated_tokens};
    auto result = model_.transcribe(samples, task);
    if (!result) return std::unexpected(result.error().message());
    return std::move(result->text);
  }

 private:
  onnx_speech::CanaryOnnx model_;
};

class CohereEngine final : public OnnxEngine {
 public:
  explicit CohereEngine(onnx_speech::CohereOnnx model) : model_(std::move(model)) {}
  OnnxText cohere_transcribe(std::span<const float> samples, std::string_view language) override {
    auto result = model_.transcribe(samples, language);
    if (!result) return std::unexpected(result.error().message());
    return std::move(result->text);
  }

 private:
  onnx_speech::CohereOnnx model_;
};

template <class Engine, class Loaded>
std::expected<OnnxModel, std::string> wrap(catalog::EngineType family, const std::filesystem::path& files, Loaded loaded) {
  if (!loaded) return std::unexpected(loaded.error().message());
  OnnxModel model;
  model.family = family;
  model.files = files;
  model.engine = std::make_shared<Engine>(std::move(*loaded));
  return model;
}

void forward_record(onnx_speech::LogLevel level, std::string_view target, std::string_view message) {
  const log::Level ours = level == onnx_speech::LogLevel::Debug  ? log::Level::debug
                          : level == onnx_speech::LogLevel::Info ? log::Level::info
                                                                 : log::Level::warn;
  if (log::enabled(target, ours)) log::write(target, ours, message);
}

}  // namespace

std::string_view onnx_accelerator_name(OrtAccelerator accelerator) {
  switch (accelerator) {
    case OrtAccelerator::Auto:
    case OrtAccelerator::Cpu: return "CPU";
    case OrtAccelerator::Cuda: return "CUDA";
    case OrtAccelerator::DirectMl: return "DirectML";
    case OrtAccelerator::Rocm: break;
  }
  return "ROCm";
}

std::expected<std::optional<std::string>, std::string> OnnxEngine::parakeet_transcribe(std::span<const float>) {
  return std::unexpected(not_this_family());
}
OnnxText OnnxEngine::moonshine_transcribe(std::span<const float>, std::uint64_t) { return std::unexpected(not_this_family()); }
std::expected<std::vector<std::string>, std::string> OnnxEngine::moonshine_streaming_step(std::span<const float>) {
  return std::unexpected(not_this_family());
}
OnnxText OnnxEngine::sense_voice_transcribe(std::span<const float>, std::string_view, bool) {
  return std::unexpected(not_this_family());
}
OnnxText OnnxEngine::gigaam_transcribe(std::span<const float>) { return std::unexpected(not_this_family()); }
OnnxText OnnxEngine::canary_transcribe(std::span<const float>, const CanaryOptions&) { return std::unexpected(not_this_family()); }
OnnxText OnnxEngine::cohere_transcribe(std::span<const float>, std::string_view) { return std::unexpected(not_this_family()); }

void set_onnx_accelerator(OrtAccelerator accelerator) {
  onnx_speech::ORT_ACCELERATOR.store(static_cast<std::uint8_t>(accelerator), std::memory_order_relaxed);
}

OrtAccelerator onnx_accelerator() {
  const std::uint8_t value = onnx_speech::ORT_ACCELERATOR.load(std::memory_order_relaxed);
  return value > static_cast<std::uint8_t>(OrtAccelerator::Rocm) ? OrtAccelerator::Rocm : static_cast<OrtAccelerator>(value);
}

void forward_onnx_logs() { onnx_speech::set_log_sink(&forward_record); }

std::expected<OnnxModel, std::string> load_onnx_model(catalog::EngineType family, const std::filesystem::path& files) {
  using catalog::EngineType;
  switch (family) {
    case EngineType::SenseVoice:
      return wrap<SenseVoiceEngine>(family, files, onnx_speech::SenseVoiceOnnx::load(files));
    case EngineType::GigaAM: {
      auto model = wrap<GigaamEngine>(family, files, onnx_speech::GigaamOnnx::load(files));
      if (model) model->gigaam_min_samples = onnx_speech::gigaam_mel_config().frame_length;
      return model;
    }
    case EngineType::Parakeet: return wrap<ParakeetEngine>(family, files, onnx_speech::ParakeetOnnx::load(files));
    case EngineType::Moonshine: {
      auto loaded = onnx_speech::MoonshineOnnx::load(files);
      const std::uint8_t variant = loaded ? loaded->variant() : 0;
      auto model = wrap<MoonshineEngine>(family, files, std::move(loaded));
      if (model) model->moonshine_variant = variant;
      return model;
    }
    case EngineType::Canary: {
      auto loaded = onnx_speech::CanaryOnnx::load(files);
      const bool itn = loaded && loaded->variant() == onnx_speech::CanaryVariant::V2;
      auto model = wrap<CanaryEngine>(family, files, std::move(loaded));
      if (model) model->canary_inverse_text_normalisation = itn;
      return model;
    }
    case EngineType::MoonshineStreaming:
      return wrap<MoonshineStreamingEngine>(family, files,
                                            onnx_speech::MoonshineStreamingOnnx::load(files, onnx_speech::Quantization::None));
    case EngineType::Cohere: return wrap<CohereEngine>(family, files, onnx_speech::CohereOnnx::load(files));
    case EngineType::TranscribeCpp: break;
  }
  return std::unexpected(std::string("the model is not an ONNX model"));
}

}  // namespace vireth::transcription

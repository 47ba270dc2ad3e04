// The ONNX families' stand-in: the accelerator switch, loaders that report the missing runtime
// and the engine calls' fallbacks for a family that does not override them.
#include "transcription/transcription_manager/onnx_engines.h"

#include <atomic>

namespace vireth::transcription {

namespace {
std::atomic<OnnxAccelerator> g_accelerator{OnnxAccelerator::Cpu};
}

std::string_view onnx_accelerator_name(OnnxAccelerator accelerator) {
  switch (accelerator) {
    case OnnxAccelerator::Cpu: return "CPU";
    case OnnxAccelerator::Cuda: return "CUDA";
    case OnnxAccelerator::DirectMl: return "DirectML";
    case OnnxAccelerator::Rocm: return "ROCm";
  }
  return "CPU";
}

namespace {
std::string not_this_family() { return "the loaded model is not of this engine's family"; }
}  // namespace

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

void set_onnx_accelerator(OnnxAccelerator accelerator) { g_accelerator.store(accelerator); }
OnnxAccelerator onnx_accelerator() { return g_accelerator.load(); }

std::expected<OnnxModel, std::string> load_onnx_model(catalog::EngineType family, const std::filesystem::path& files) {
  std::error_code ec;
  if (!std::filesystem::exists(files, ec)) return std::unexpected("model files not found at " + files.string());
  (void)family;
  return std::unexpected(std::string("the ONNX runtime is not available in this build"));
}

}  // namespace vireth::transcription

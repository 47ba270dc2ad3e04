// The ONNX families' stand-in: the accelerator switch and loaders that report the missing runtime.
#include "managers/transcription/onnx_engines.h"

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

void set_onnx_accelerator(OnnxAccelerator accelerator) { g_accelerator.store(accelerator); }
OnnxAccelerator onnx_accelerator() { return g_accelerator.load(); }

std::expected<OnnxModel, std::string> load_onnx_model(catalog::EngineType family, const std::filesystem::path& files) {
  std::error_code ec;
  if (!std::filesystem::exists(files, ec)) return std::unexpected("model files not found at " + files.string());
  (void)family;
  return std::unexpected(std::string("the ONNX runtime is not available in this build"));
}

}  // namespace vireth::transcription

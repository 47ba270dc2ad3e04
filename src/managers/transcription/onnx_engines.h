// Stand-in for the ONNX model families until their own subsystem is built: the loaders of the
// seven families and the process-wide accelerator. No ONNX runtime exists on this machine, so
// every loader reports that plainly; the transcription manager's paths around them stay real.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "catalog/catalog.h"

namespace vireth::transcription {

// One loaded model of an ONNX family.
struct OnnxModel {
  catalog::EngineType family = catalog::EngineType::Parakeet;
  std::filesystem::path files;
};

enum class OnnxAccelerator { Cpu, Cuda, DirectMl, Rocm };
std::string_view onnx_accelerator_name(OnnxAccelerator accelerator);

// The accelerator every later ONNX load uses.
void set_onnx_accelerator(OnnxAccelerator accelerator);
OnnxAccelerator onnx_accelerator();

// Loads a model of `family` (never TranscribeCpp) from its files.
std::expected<OnnxModel, std::string> load_onnx_model(catalog::EngineType family, const std::filesystem::path& files);

}  // namespace vireth::transcription

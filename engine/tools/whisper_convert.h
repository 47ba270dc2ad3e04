// The converter of a hub whisper checkpoint folder (config.json, generation_config.json,
// preprocessor_config.json, the tokenizer files and the safetensors weights) to the engine's
// GGUF model file, or to the older single-file format.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tensor/gguf/result.h"

namespace transcribe::convert {

// Bumped whenever the converter writes different bytes for the same folder, so that cached
// conversions are made again.
inline constexpr int kWhisperConverterVersion = 1;

enum class WeightType { F32, F16, Q8_0 };

// "f32", "f16" or "q8_0"; false for anything else.
bool parse_weight_type(const std::string& name, WeightType& out);

struct WhisperConvertOptions {
  std::filesystem::path folder;
  std::filesystem::path out;
  WeightType type = WeightType::F16;
  bool legacy = false;  // the single-file format instead of GGUF
};

// Converts the folder and gives its warnings (weights converted as they are, whose values are not
// all finite); the error says which file and field or tensor stopped it. A folder that holds no
// whisper model is refused naming the field that says so.
vt::gguf::Result<std::vector<std::string>> convert_whisper(const WhisperConvertOptions& options);

}  // namespace transcribe::convert

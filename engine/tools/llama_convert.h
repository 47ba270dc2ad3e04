// The converter of a hub llama-family chat checkpoint folder (config.json, the tokenizer files,
// tokenizer_config.json's chat template and the safetensors weights) to a GGUF model file with
// the common llama key and tensor names, the form the chat runtime and peer runtimes read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tensor/gguf/result.h"
#include "whisper_convert.h"

namespace transcribe::convert {

// Bumped whenever the converter writes different bytes for the same folder.
inline constexpr int kLlamaConverterVersion = 1;

struct LlamaConvertOptions {
  std::filesystem::path folder;
  std::filesystem::path out;
  WeightType type = WeightType::F16;
};

// True when the folder's config.json names a model type this converter takes.
bool is_llama_folder(const std::filesystem::path& folder);

// Converts the folder and gives its warnings, as convert_whisper does; the error says which file
// and field or tensor stopped it, and no output file is left behind.
vt::gguf::Result<std::vector<std::string>> convert_llama(const LlamaConvertOptions& options);

}  // namespace transcribe::convert

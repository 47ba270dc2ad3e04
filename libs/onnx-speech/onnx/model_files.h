// Reading the small files of a model folder beside its ONNX models: the whole file as bytes, and a
// JSON file parsed with the parser's position in its error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "onnx-speech/onnx/session.h"

namespace onnx_speech {

// The whole file. ModelNotFound when it does not exist; Io when it cannot be opened or read.
OnnxResult<std::string> read_model_file(const std::filesystem::path& path);

// The file as one JSON value. Errors as read_model_file, and a parse error is Config with the
// parser's message followed by " at line {} column {}" (left out when the parser gives no position).
OnnxResult<nlohmann::json> read_json_file(const std::filesystem::path& path);

}  // namespace onnx_speech

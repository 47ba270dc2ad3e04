// Whole-file reads and JSON parsing for the model folders.
#include "onnx-speech/onnx/model_files.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace onnx_speech {

namespace {

// " at line {} column {}" of a byte offset (1-based, as the parser counts it); "" for offset 0.
std::string parse_position(std::string_view text, std::size_t byte) {
  if (byte == 0) return "";
  const std::size_t at = std::min(byte - 1, text.size());
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format(" at line {} column {}", line, column);
}

}  // namespace

OnnxResult<std::string> read_model_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::unexpected(OnnxModelError::model_not_found(path));
  if (std::filesystem::is_directory(path, ec)) return std::unexpected(OnnxModelError::io(std::make_error_code(std::errc::is_a_directory)));
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected(OnnxModelError::io(std::error_code(errno, std::generic_category())));
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::unexpected(OnnxModelError::io(std::make_error_code(std::errc::io_error)));
  return bytes;
}

OnnxResult<nlohmann::json> read_json_file(const std::filesystem::path& path) {
  auto text = read_model_file(path);
  if (!text) return std::unexpected(text.error());
  try {
    return nlohmann::json::parse(*text);
  } catch (const nlohmann::json::parse_error& error) {
    return std::unexpected(OnnxModelError::config(error.what() + parse_position(*text, error.byte)));
  }
}

}  // namespace onnx_speech

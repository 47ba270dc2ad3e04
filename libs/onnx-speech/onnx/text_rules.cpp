// The shared text clean-up and score reading of the ONNX families.
#include "onnx-speech/onnx/text_rules.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace onnx_speech {

std::string_view trim_white(std::string_view text) {
  constexpr std::string_view kWhite = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhite);
  return text.substr(first, last - first + 1);
}

std::string tidy_piece_text(std::string_view text) {
  const std::string_view trimmed = trim_white(text);
  std::string out;
  out.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i] == ' ' && i + 1 < trimmed.size() && trimmed[i + 1] == '\'') continue;
    out.push_back(trimmed[i]);
  }
  return out;
}

OnnxResult<OutputArray<float>> first_output_3d(const vonnx::RunOutputs& outputs) {
  if (outputs.size() == 0) return std::unexpected(OnnxModelError::inference("the model gave no output"));
  auto scores = output_floats(outputs, outputs.at(0).name);
  if (!scores) return std::unexpected(scores.error());
  if (scores->shape.size() != 3) {
    return std::unexpected(OnnxModelError::inference(
        fmt::format("expected a three-dimensional output, got shape {}", scores->shape)));
  }
  return scores;
}

}  // namespace onnx_speech

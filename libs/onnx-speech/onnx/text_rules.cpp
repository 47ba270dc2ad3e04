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

namespace {

// The length of the white-space character that begins `text`, 0 when it begins with none.
std::size_t white_prefix(std::string_view text) {
  static constexpr std::string_view kMultiByteWhite[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  if (text.empty()) return 0;
  if (std::string_view(" \t\n\r\f\v").find(text.front()) != std::string_view::npos) return 1;
  for (const std::string_view white : kMultiByteWhite) {
    if (text.starts_with(white)) return white.size();
  }
  return 0;
}

std::size_t white_suffix(std::string_view text) {
  // Every white-space character is at most three bytes long.
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    if (white_prefix(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_white(std::string_view text) {
  while (const std::size_t n = white_prefix(text)) text.remove_prefix(n);
  while (const std::size_t n = white_suffix(text)) text.remove_suffix(n);
  return text;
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

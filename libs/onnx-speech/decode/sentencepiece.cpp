// Byte pieces and word-boundary marks of SentencePiece vocabularies.
#include "onnx-speech/decode/sentencepiece.h"

namespace onnx_speech {

namespace {

constexpr std::string_view kWordMark = "\xE2\x96\x81";  // U+2581

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> parse_byte_piece(std::string_view piece) {
  if (piece.size() != 6 || !piece.starts_with("<0x") || !piece.ends_with(">")) return std::nullopt;
  const auto low = hex_digit(piece[4]);
  if (!low) return std::nullopt;
  if (piece[3] == '+') return static_cast<std::uint8_t>(*low);
  const auto high = hex_digit(piece[3]);
  if (!high) return std::nullopt;
  return static_cast<std::uint8_t>(*high * 16 + *low);
}

std::string sentencepiece_to_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t mark = text.find(kWordMark, at);
    if (mark == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, mark - at));
    out.push_back(' ');
    at = mark + kWordMark.size();
  }
  return out;
}

}  // namespace onnx_speech

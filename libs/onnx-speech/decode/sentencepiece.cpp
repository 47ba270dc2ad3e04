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

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t fits = 1;
    while (length != 0 && fits < length && i + fits < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + fits]);
      const bool ok = fits == 1 ? (next >= low && next <= high) : (next & 0xC0) == 0x80;
      if (!ok) break;
      ++fits;
    }
    if (length != 0 && fits == length) {
      out.append(bytes.substr(i, length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += fits;
  }
  return out;
}

}  // namespace onnx_speech

// SentencePiece piece helpers shared by the ONNX families' decoders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace onnx_speech {

// The byte of a byte piece: exactly six bytes, "<0x", two hexadecimal digits (either case) and
// ">"; a plus sign and one hexadecimal digit also stand for that digit. Anything else: nothing.
std::optional<std::uint8_t> parse_byte_piece(std::string_view piece);

// The text with every "▁" (U+2581) replaced by one space.
std::string sentencepiece_to_text(std::string_view text);

// The bytes as UTF-8 with U+FFFD in place of every invalid sequence (a lead byte and the
// continuation bytes that still fit it count as one sequence).
std::string utf8_lossy(std::string_view bytes);

}  // namespace onnx_speech

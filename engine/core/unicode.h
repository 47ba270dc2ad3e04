// Text machinery under the tokenizer: a strict UTF-8 decoder and an encoder, the general-category
// flags of every code point, the byte-level character map of byte-level BPE vocabularies and the
// three pre-tokenizers that cut a text into words. Malformed input throws std::invalid_argument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace transcribe::unicode {

enum CodepointFlag : uint16_t {
  kUndefined = 0x001,
  kNumber = 0x002,
  kLetter = 0x004,
  kSeparator = 0x008,
  kAccentMark = 0x010,
  kPunctuation = 0x020,
  kSymbol = 0x040,
  kControl = 0x080,
  kWhitespace = 0x100,
};

struct CategoryRange {
  uint32_t first;
  uint16_t flags;
};

// The category table (sorted, closed by an entry at U+110000 with no flags) and its length.
const CategoryRange* category_ranges();
size_t category_range_count();

int utf8_len(unsigned char lead);
std::string codepoint_to_utf8(uint32_t cp);
uint32_t utf8_decode_next(std::string_view s, size_t& pos);
std::vector<uint32_t> utf8_to_codepoints(std::string_view s);
uint16_t codepoint_flags(uint32_t cp);

// Byte-level characters: every byte stands for one code point.
const std::string& byte_to_char(uint8_t byte);
int char_to_byte(std::string_view s);  // the byte, or −1

std::vector<std::string> pretokenize_gpt2_bytes(std::string_view text);
std::vector<std::string> pretokenize_qwen2_bytes(std::string_view text);
std::vector<std::string> pretokenize_granite_bytes(std::string_view text);
std::vector<std::string> pretokenize_smollm_bytes(std::string_view text);
std::vector<std::string> pretokenize_gpt2_raw(std::string_view text);

}  // namespace transcribe::unicode

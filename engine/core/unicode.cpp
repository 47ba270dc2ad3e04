// UTF-8 coding, code-point flags and the byte-level character map.
#include "unicode.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>

namespace transcribe::unicode {
namespace {

constexpr CategoryRange kRanges[] = {
#include "data/unicode_ranges.inc"
};

constexpr uint32_t kWhitespaceSet[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
                                       0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                       0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
static_assert(sizeof kWhitespaceSet / sizeof kWhitespaceSet[0] == 25);

bool is_whitespace(uint32_t cp) { return std::binary_search(std::begin(kWhitespaceSet), std::end(kWhitespaceSet), cp); }

uint16_t range_flags(uint32_t cp) {
  const auto it = std::upper_bound(std::begin(kRanges), std::end(kRanges), cp,
                                   [](uint32_t v, const CategoryRange& r) { return v < r.first; });
  return it == std::begin(kRanges) ? 0 : std::prev(it)->flags;
}

const std::vector<uint16_t>& bmp_table() {
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> t(0x10000);
    const size_t n = sizeof kRanges / sizeof kRanges[0];
    for (size_t i = 0; i + 1 < n && kRanges[i].first < 0x10000; ++i)
      for (uint32_t cp = kRanges[i].first; cp < std::min<uint32_t>(kRanges[i + 1].first, 0x10000); ++cp)
        t[cp] = kRanges[i].flags;
    for (uint32_t cp : kWhitespaceSet) t[cp] |= kWhitespace;
    return t;
  }();
  return table;
}

struct ByteTables {
  std::array<std::string, 256> text;
  std::array<uint32_t, 256> cp;
  std::unordered_map<uint32_t, uint8_t> to_byte;
};

const ByteTables& byte_tables() {
  static const ByteTables tables = [] {
    ByteTables t;
    uint32_t next = 0x100;
    for (int b = 0; b < 256; ++b) {
      const bool direct = (b >= 0x21 && b <= 0x7E) || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
      t.cp[b] = direct ? uint32_t(b) : next++;
      t.text[b] = codepoint_to_utf8(t.cp[b]);
      t.to_byte[t.cp[b]] = static_cast<uint8_t>(b);
    }
    return t;
  }();
  return tables;
}

}  // namespace

const CategoryRange* category_ranges() { return kRanges; }
size_t category_range_count() { return sizeof kRanges / sizeof kRanges[0]; }

int utf8_len(unsigned char lead) {
  static constexpr int kLen[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4};
  return kLen[lead >> 4];
}

std::string codepoint_to_utf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0x10FFFF) {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    throw std::invalid_argument("transcribe::unicode: codepoint out of range");
  }
  return s;
}

uint32_t utf8_decode_next(std::string_view s, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto cont = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char c = byte(pos);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  if (c >= 0xC0 && c <= 0xDF) {
    if (!cont(pos + 1)) throw std::invalid_argument("transcribe::unicode: malformed UTF-8 (2-byte)");
    const uint32_t cp = (uint32_t(c & 0x1F) << 6) | (byte(pos + 1) & 0x3F);
    pos += 2;
    return cp;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(pos + 1) || !cont(pos + 2)) throw std::invalid_argument("transcribe::unicode: malformed UTF-8 (3-byte)");
    const uint32_t cp = (uint32_t(c & 0x0F) << 12) | (uint32_t(byte(pos + 1) & 0x3F) << 6) | (byte(pos + 2) & 0x3F);
    pos += 3;
    return cp;
  }
  if (c >= 0xF0 && c <= 0xF7) {
    if (!cont(pos + 1) || !cont(pos + 2) || !cont(pos + 3))
      throw std::invalid_argument("transcribe::unicode: malformed UTF-8 (4-byte)");
    const uint32_t cp = (uint32_t(c & 0x07) << 18) | (uint32_t(byte(pos + 1) & 0x3F) << 12) |
                        (uint32_t(byte(pos + 2) & 0x3F) << 6) | (byte(pos + 3) & 0x3F);
    pos += 4;
    return cp;
  }
  throw std::invalid_argument("transcribe::unicode: malformed UTF-8 lead byte");
}

std::vector<uint32_t> utf8_to_codepoints(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) out.push_back(utf8_decode_next(s, pos));
  return out;
}

uint16_t codepoint_flags(uint32_t cp) {
  if (cp < 0x10000) return bmp_table()[cp];
  if (cp > 0x10FFFF) return 0;
  uint16_t f = range_flags(cp);
  if (is_whitespace(cp)) f |= kWhitespace;
  return f;
}

const std::string& byte_to_char(uint8_t byte) { return byte_tables().text[byte]; }

int char_to_byte(std::string_view s) {
  if (s.empty()) return -1;
  try {
    size_t pos = 0;
    const uint32_t cp = utf8_decode_next(s, pos);
    if (pos != s.size()) return -1;
    const auto& m = byte_tables().to_byte;
    const auto it = m.find(cp);
    return it == m.end() ? -1 : it->second;
  } catch (const std::invalid_argument&) {
    return -1;
  }
}

}  // namespace transcribe::unicode

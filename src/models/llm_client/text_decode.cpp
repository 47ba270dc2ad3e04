// Reply bytes to text (see the header).
#include "models/llm_client/text_decode.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>

namespace vireth::llm_client {

std::string decode_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    unsigned min = 0;
    if (b < 0x80) { out += static_cast<char>(b); ++i; continue; }
    if (b >= 0xC2 && b <= 0xDF) { length = 2; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { length = 3; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { length = 4; min = 0x10000; }
    if (length == 0) { out += kReplacement; ++i; continue; }
    unsigned code = b & (0xFF >> (length + 1));
    std::size_t j = 1;
    for (; j < length && i + j < bytes.size(); ++j) {
      const auto c = static_cast<unsigned char>(bytes[i + j]);
      if ((c & 0xC0) != 0x80) break;
      code = (code << 6) | (c & 0x3F);
    }
    if (j < length || code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      out += kReplacement;
      i += std::max<std::size_t>(1, j);  // a maximal invalid prefix becomes one replacement
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  std::string lower(content_type);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto at = lower.find("charset=");
  if (at == std::string::npos) return decode_utf8_lossy(bytes);
  std::string charset = lower.substr(at + 8);
  charset = charset.substr(0, charset.find_first_of("; "));
  std::erase(charset, '"');
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return decode_utf8_lossy(bytes);
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return decode_utf8_lossy(bytes);
  std::string in(bytes), out(bytes.size() * 4 + 16, '\0');
  char* in_ptr = in.data();
  char* out_ptr = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  const std::size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (result == static_cast<std::size_t>(-1)) return decode_utf8_lossy(bytes);
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace vireth::llm_client

// Reply bytes to text (see the header).
#include "models/llm_client/text_decode.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>

#include "text/utf8_chars.h"

namespace vireth::llm_client {

std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  std::string lower(content_type);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto at = lower.find("charset=");
  if (at == std::string::npos) return text::decode_utf8_lossy(bytes);
  std::string charset = lower.substr(at + 8);
  charset = charset.substr(0, charset.find_first_of("; "));
  std::erase(charset, '"');
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return text::decode_utf8_lossy(bytes);
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return text::decode_utf8_lossy(bytes);
  std::string in(bytes), out(bytes.size() * 4 + 16, '\0');
  char* in_ptr = in.data();
  char* out_ptr = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  const std::size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (result == static_cast<std::size_t>(-1)) return text::decode_utf8_lossy(bytes);
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace vireth::llm_client

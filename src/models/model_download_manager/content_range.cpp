// The content-range start rule shared by both downloads.
#include "models/model_download_manager/content_range.h"

#include <charconv>

#include "core/strings/strings.h"

namespace vireth::model_download {

bool is_visible_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_content_range_start(std::string_view text) {
  text = strings::trim(text);
  constexpr std::string_view kPrefix = "bytes ";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  auto number = strings::trim(text.substr(0, text.find('-')));
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace vireth::model_download

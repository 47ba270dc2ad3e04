// Reading the start of a "content-range" answer to a ranged request.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vireth::model_download {

// Tab or the codes 32 to 126 only.
bool is_visible_ascii(std::string_view text);

// "bytes 100-199/200" gives 100: trimmed, "bytes " then a decimal (one leading "+" allowed)
// before the first "-". Anything else, or an overflow, gives none.
std::optional<std::uint64_t> parse_content_range_start(std::string_view text);

}  // namespace vireth::model_download

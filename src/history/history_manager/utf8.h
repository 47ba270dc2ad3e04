// Whether a file name read from disk is valid UTF-8 (names that are not are skipped).
#pragma once

#include <string_view>

namespace vireth::history {

bool is_valid_utf8(std::string_view text);

}  // namespace vireth::history

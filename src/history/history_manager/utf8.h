// Small text helpers: whether a file name read from disk is valid UTF-8 (names that are not are
// skipped), and a text without its surrounding ASCII whitespace.
#pragma once

#include <string_view>

namespace vireth::history {

bool is_valid_utf8(std::string_view text);
std::string_view trim_whitespace(std::string_view text);

}  // namespace vireth::history

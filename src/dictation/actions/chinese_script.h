// The Chinese script variant of a dictation: text in Simplified Chinese ("zh-Hans") or
// Traditional Chinese of the Taiwan standard ("zh-Hant") whatever script the speech model wrote.
#pragma once

#include <string>
#include <string_view>

namespace vireth::actions {

// The text converted when `language` is exactly "zh-Hans" or "zh-Hant"; otherwise, or when the
// converter cannot be built, the text unchanged (with the log lines of each case).
std::string convert_chinese_variant(std::string_view text, std::string_view language);

}  // namespace vireth::actions

// The fixed system instruction of the settle request: it asks the editor which words of a
// dictation the speaker took back (and what replaced them) and which were said to themself.
#pragma once

#include <string_view>

namespace vireth::guard {

extern const std::string_view SETTLE_PROMPT;

}  // namespace vireth::guard

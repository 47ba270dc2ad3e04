// Small text helpers shared by the settings and machine-facts modules.
#pragma once

#include <string_view>

namespace vireth::strings {

// `text` without leading and trailing ASCII white space (space, tab, CR, LF, FF, VT).
std::string_view trim(std::string_view text);

}  // namespace vireth::strings

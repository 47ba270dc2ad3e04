// Small text helpers shared across the application: trimming ASCII white space.
#pragma once

#include <string_view>

namespace vireth::strings {

// `text` without leading and trailing ASCII white space (space, tab, CR, LF, FF, VT).
std::string_view trim(std::string_view text);
// `text` without leading and trailing spaces, tabs, CRs and LFs; form feed and vertical tab are
// kept (the log filter's directives and the system's version text are read this way).
std::string_view trim_space_tab_cr_lf(std::string_view text);

}  // namespace vireth::strings

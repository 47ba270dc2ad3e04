// Comparing two version texts ("0.9.1", "v2.0", "1.3.0-beta"), as the start-up and the
// self-update decide whether a version is newer.
#pragma once

#include <string_view>

namespace vireth::auto_update {

enum class Newer { no = 0, yes = 1, unknown = 2 };

// Whether `a` is newer than `b`. Each text is trimmed, loses its leading "v"s and anything from
// the first "-" or "+", and splits at "." into unsigned 64-bit decimal numbers; a missing place
// counts as 0 (1.2 equals 1.2.0). A text that does not read that way gives unknown.
Newer version_is_newer(std::string_view a, std::string_view b);

}  // namespace vireth::auto_update

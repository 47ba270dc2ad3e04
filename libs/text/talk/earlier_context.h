// Whether a spoken request leans on what came before it ("make the same changes", "reply to the
// last email") or is too short to stand alone.
#pragma once

#include <string_view>

namespace vireth::text::talk {

// True when the request (its leading name removed) refers back to earlier context or has fewer
// than 4 words.
bool refers_to_earlier_context(std::string_view text);

}  // namespace vireth::text::talk

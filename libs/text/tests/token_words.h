// The words of a text as the command readers see them (fold.h's tokens, as strings): the input
// most reader tests are written in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/fold.h"

namespace vireth::text::testing {

inline std::vector<std::string> words(std::string_view text) { return token_texts(tokenise_words(text)); }

}  // namespace vireth::text::testing

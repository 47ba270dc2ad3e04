// Minimal form of the talk-understanding word splitter (words of letters, digits and the ASCII
// apostrophe); the talk-understanding rules will replace it in place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireth::text {

// The maximal runs of Unicode alphabetic or numeric characters and the ASCII apostrophe, in
// text order; every other character separates words.
std::vector<std::string> words_with_apostrophes(std::string_view text);

}  // namespace vireth::text

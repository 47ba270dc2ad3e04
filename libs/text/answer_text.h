// Minimal form of the local-answering text helpers (splitting into words and lines, a first
// capital, replacing every occurrence); the local-answering rules will replace it in place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireth::text {

// The words of a text split at Unicode white space, in order, as slices of the text.
std::vector<std::string_view> split_words(std::string_view text);

// The pieces between line feeds, each copied (a CR stays at the end of its piece); a final line
// feed gives an empty last piece; an empty text gives one empty piece.
std::vector<std::string> collect_lines(std::string_view text);

// The upper-case form of a word's first char joined with the rest of the word.
std::string capitalise_first_char(std::string_view first_upper, std::string_view rest);

// Every non-overlapping occurrence of `pattern`, from left to right, replaced. An empty pattern
// leaves the text as it is.
std::string replace_all(std::string_view text, std::string_view pattern, std::string_view replacement);

}  // namespace vireth::text

// Small text pieces the letter and answer rules share: the lines of a text, a word with its first
// character replaced by an upper-case form, words between single blanks, and replacing every
// occurrence of a pattern.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::shape {

// The pieces between line feeds, each copied (a CR stays at the end of its piece); a final line
// feed gives an empty last piece; an empty text gives one empty piece.
std::vector<std::string> collect_lines(std::string_view text);

// The upper-case form of a word's first char joined with the rest of the word.
std::string capitalise_first_char(std::string_view first_upper, std::string_view rest);

// The words of the text (runs of non-white-space characters) joined with single blanks.
std::string single_blanks(std::string_view text);

// Every non-overlapping occurrence of `pattern`, from left to right, replaced. An empty pattern
// leaves the text as it is.
std::string replace_all(std::string_view text, std::string_view pattern, std::string_view replacement);

}  // namespace vireth::text::shape

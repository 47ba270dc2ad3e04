// The built-in set of ordinary English words: the lower-case entries of the system's American
// English word list (names and other capitalised entries left out), taken in at build time.
// The name re-check asks it whether a heard word is an ordinary word or may be a mis-heard name.
//
// Thread rules: built once on first use; any thread may ask.
#pragma once

#include <cstddef>
#include <string_view>

namespace vireth::dictionary {

// True when the word, or the word without a trailing "'s" or "’s", is an ordinary word of the
// built-in set, compared in lower case and without the punctuation around it; an empty word
// (or one of punctuation only) counts as ordinary.
bool is_dictionary_word(std::string_view word);

// The number of words in the set.
std::size_t dictionary_word_count();

}  // namespace vireth::dictionary

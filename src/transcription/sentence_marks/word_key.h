// The matching key of a word: its letters, digits and ASCII apostrophes, lower-cased. Window
// joins, seams, sentence marks and the name re-check all compare words by this key.
#pragma once

#include <string>
#include <string_view>

namespace vireth::sentence_marks {

// "Mañana!" → "mañana", "R2-D2" → "r2d2", "Don’t" → "dont"; an empty or punctuation-only text
// gives the empty key. Pure.
std::string word_key(std::string_view text);

// The keys of the pronoun I in its forms: "i", "i'm", "i'd", "i've", "i'll".
bool is_i_key(std::string_view key);

}  // namespace vireth::sentence_marks

// Spoken numbers in a question written as digits ("twenty five times four" → "25 times 4",
// "two thousand and twenty six" → "2026"), so that the evaluators of local answers see digits only.
#pragma once

#include <string>
#include <string_view>

namespace vireth::text::evaluate {

// Every run of English number words in the text (split at single blanks) written as one number in
// plain digits. A lone "one" stays a word unless a unit follows it ("one mile" → "1 mile"; "no one"
// stays); hyphenated words other than twenty-one to ninety-nine ("one-way") stay as they are. A
// word that would take the number beyond the signed 64-bit range ends the run before it.
std::string number_words_to_digits(std::string_view text);

}  // namespace vireth::text::evaluate

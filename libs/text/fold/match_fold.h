// The folds and whole-word tests of the answer rules: two folds that give padded text (lower-case
// words between single blanks, one blank at each end, so " phrase " matches whole words only),
// the whole-word test with its light plural rule, a word splitter with apostrophes unified, and a
// test for figures, number words and month names. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::fold {

// Lower case; curly single quotes made apostrophes; every character that is not alphabetic,
// numeric, "'" or "%" made a blank; "'s " and then "' " made one blank; padded. Letters of every
// script keep their accents ("It's 50% OFF!!" gives " it 50% off "). An empty text gives two blanks.
std::string fold_for_match(std::string_view text);

// The accent and quote fold with apostrophes and hyphens made blanks, padded ("Ça va?" gives
// " ca va "). An empty text gives two blanks.
std::string pad_for_match(std::string_view text);

// True when the padded text holds the word (or phrase) as whole words, also with "s" or "es"
// after it; a word of four bytes or more ending in "s" also matches without that "s". An empty
// word gives false. The word is not folded here.
bool mentions_word(std::string_view padded, std::string_view word);

// The lower-cased words of a text: curly quotes and the backtick made apostrophes, split at every
// character that is neither alphabetic, numeric nor an apostrophe, apostrophes cut from both ends
// of each word, empty words dropped.
std::vector<std::string> normalise_apostrophes(std::string_view text);

// True when the text holds an ASCII digit, or a word (as `normalise_apostrophes` gives them) that
// is a number word or a month name ("may" and "zero" are not counted).
bool mentions_number_or_month(std::string_view text);

}  // namespace vireth::text::fold

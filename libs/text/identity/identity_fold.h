// The folded form every identity test reads, and the phrase tests on it. A padded text is lower
// case, words separated by single blanks, one blank at each end (" who made you "); phrases are
// found as whole words in it.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace vireth::text::identity {

using PhraseList = std::span<const std::string_view>;

// Folded, contractions expanded, mis-heard forms of the product name corrected, padded.
std::string expand_question_contractions(std::string_view text);

// Whether any phrase of the list occurs in the padded text as whole words.
bool mentions_any_phrase(std::string_view padded, PhraseList phrases);
bool mentions_any_phrase(std::string_view padded, std::initializer_list<std::string_view> phrases);

// Whether the padded text contains any of the texts anywhere (no word bounds).
bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts);

// The product name for one of its mis-heard spellings; the word itself otherwise.
std::string fix_product_name_spelling(std::string_view word);

// Whether the padded text speaks to the assistant in the second person.
bool addresses_assistant(std::string_view padded);

// Whether the text contains the part anywhere.
inline bool has_text(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
// The word with one blank on each side, to find it whole in a padded text.
inline std::string padded_word(std::string_view word) { return " " + std::string(word) + " "; }

// The number of words of a padded text.
std::size_t padded_word_count(std::string_view padded);

}  // namespace vireth::text::identity

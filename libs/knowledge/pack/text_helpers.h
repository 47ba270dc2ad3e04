// The text helpers of the knowledge engine: the fold `norm_key` with which every alias is stored
// and every question word compared, the abbreviation expansion, the stop-word and aspect-word
// lists, the word-family test, the sentence splitter, the title cleaner, the superlative helpers
// and the act rules. Pure functions over fixed tables: any thread may call them at any time.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vireth::knowledge {

// Lower case (full mapping), canonical decomposition, U+0300–U+036F dropped; letters, digits,
// numerics and other combining marks kept; every run of other characters is one blank inside.
std::string norm_key(std::string_view text);
// Whether a fixed word list holds the word.
template <typename List>
bool list_has(const List& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The words of `norm_key` of the text; none for a text that folds to nothing.
std::vector<std::string> norm_words(std::string_view text);

// "US", "U.S.", "UK", "UN", "EU" … written out, piece by piece between single spaces.
std::string expand_abbreviations(std::string_view text);

bool is_stop_word(std::string_view word);
bool is_aspect_word(std::string_view word);

// Whether two words are forms of one word (city/cities, create/creation).
bool same_word_family(std::string_view a, std::string_view b);

// The trimmed, non-empty sentences of a text, as views into it.
std::vector<std::string_view> split_sentences(std::string_view text);

// The title without a trailing parenthesis part or company suffix.
std::string clean_title(std::string_view title);

// The pieces between occurrences of `sep`, empty pieces kept.
std::vector<std::string> split_pieces(std::string_view text, char sep);
std::vector<std::string_view> split_views(std::string_view text, char sep);

// The base adjective of a superlative ("tallest" → "high"), else the word itself.
std::string comparative_base(std::string_view word);

// The superlatives, in their fixed order.
std::span<const std::string_view> superlatives();

// (superlative, noun) of the first superlative of the question words, or nothing.
std::optional<std::pair<std::string, std::string>> superlative_pair(std::span<const std::string> words);

// Whether the nearest word before `index` that is not an article is a superlative.
bool preceded_by_superlative(std::span<const std::string> words, std::size_t index);

// False when an act rule applies to the question words and the folded text has none of its stems.
bool mentions_asked_act(std::span<const std::string> words, std::string_view text);

// The word when it is no stop word, no aspect word and has at least 3 characters.
std::optional<std::string_view> is_subject_word(std::optional<std::string_view> word);

// True when no word of the folded text equals `word`.
bool text_lacks_word(std::string_view text, std::string_view word);

// Question words: the question expanded and folded, split at each blank (one empty word for a
// question that folds to nothing). Content words: those that are no stop word, each once.
std::vector<std::string> question_words(std::string_view question);
std::vector<std::string> content_words(std::string_view question);
// A question word that is not empty, no stop or aspect word and not all numeric.
bool is_plain_word(std::string_view word);

}  // namespace vireth::knowledge

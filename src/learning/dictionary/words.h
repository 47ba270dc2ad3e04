// The personal dictionary's word vocabulary: folding, word cores, plain-letter forms, the known
// and unknown word tests over the built-in word sets, language codes and match options, and the
// cleaning and validation of an entry (a heard form and a written form).
//
// Thread rules: pure functions; the word sets and default_match_options are built once on first
// use and then shared read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "learning/dictionary/word_set.h"

namespace vireth::dictionary {

struct MatchOptions {
  std::vector<const WordSet*> known_sets;   // tested with the folded core
  std::vector<const WordSet*> listed_sets;  // tested with the ASCII form
  std::optional<std::string> language;
  bool latin_is_english = false;
};

// Codes 0 to 4, in this order.
enum class EntryError { empty, too_long, too_many_words, bad_characters, sentence_dependent };
std::string_view entry_error_text(EntryError error);

// A validated entry: the folded heard form (none for a written-only entry) and the cleaned written form.
struct ValidEntry {
  std::optional<std::string> heard;
  std::string written;
};

// Character classes of the dictionary: alphanumeric or a combining mark; Unicode White_Space.
bool is_dictionary_word_char(char32_t c);
bool is_dictionary_space(char32_t c);
// The pieces of a text between runs of white space.
std::vector<std::string_view> split_words(std::string_view text);

std::string fold_dictionary_text(std::string_view text);
std::string_view trim_to_word(std::string_view text);
std::optional<std::string> ascii_word_form(std::string_view text);
std::optional<std::string_view> possessive_stem(std::string_view folded);
bool is_known_word(std::span<const WordSet* const> sets, std::string_view word);
// is_known_word with the common set alone.
bool is_common_word(std::string_view word);
bool is_unknown_word(const MatchOptions& options, std::string_view word);
// True when every word of `text` with a non-empty core is a common word, and there is one.
bool all_words_known(std::string_view text);
bool heard_is_everyday(const std::optional<std::string>& heard, std::string_view written);
bool is_name_pair(const std::optional<std::string>& heard, std::string_view written);
std::optional<std::string> normalize_language(std::string_view tag);
MatchOptions build_match_options(std::string_view language, std::span<const std::string> languages);
const MatchOptions& default_match_options();

std::variant<std::string, EntryError> clean_entry_text(std::string_view text);
std::variant<ValidEntry, EntryError> validate_entry(const std::optional<std::string>& heard, std::string_view written,
                                                    bool strict);

}  // namespace vireth::dictionary

// Custom-word correction of a transcript: words and short word groups that sound or look like
// one of the user's custom words ("chat gpt") are replaced by that word ("ChatGPT"), matched by
// their keys (decomposed, alphanumeric only, lower case) and a sound-alike code. Pure functions.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vireth::actions {

// NFD, then only the Alphabetic and Numeric characters, each in its full lower case, joined
// ("Café-Noir" → "cafenoir").
std::string match_key(std::string_view text);

// (key, index of the custom word) pairs in list order; a word with "&" also gives the key with
// "&" read as " and " when that differs ("AT&T" → "att", "atandt").
std::vector<std::pair<std::string, std::size_t>> custom_word_keys(std::span<const std::string> words);

// The four-character sound-alike code of a match key ("pfister" → "p123").
std::string soundex_code(std::string_view key);

// Replaces the words or groups of up to three words whose score against a custom word's key is
// below `threshold`. The words are joined with single spaces.
std::string apply_custom_words(std::string_view text, std::span<const std::string> custom_words, double threshold);

}  // namespace vireth::actions

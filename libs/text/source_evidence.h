// Whether a word of a composed draft is backed by what the user said: the source word list is the
// word_tokens of the request and its context (lower case, folded, letters and digits only).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text {

// The source mentions the word: equal once trailing "s" are dropped from either side, or, for a
// word of at least 5 bytes (without its trailing "s"), a source word begins with it.
bool source_mentions(std::span<const std::string> source_words, std::string_view word);

// The content words of a clause, in order, as slices of it: runs of letters, digits and the ASCII
// apostrophe, apostrophes stripped at both ends, of at least 4 characters and not stop words.
std::vector<std::string_view> content_words(std::string_view clause);

// The word is mentioned, or it belongs to an excuse category (illness, travel ...) of which the
// source mentions some word.
bool reason_supported(std::span<const std::string> source_words, std::string_view word);

}  // namespace vireth::text

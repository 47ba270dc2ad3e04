// The folding, splitting and matching helpers every phrase rule of the text library shares: a
// phrase table written against the text these helpers give matches whole words, so their results
// are fixed exactly. Pure functions over UTF-8 text; safe from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::shape {

// The accent and quote fold of the text with every hyphen made a blank and apostrophes cut from
// both ends of each word, as one blank followed by each word and one blank ("Well-known  E-MAIL!"
// gives " well known e mail "). A text without words gives a single blank.
std::string fold_hyphens_for_match(std::string_view text);

// The words of a text (maximal runs of non-white-space characters) as views into it.
std::vector<std::string_view> split_words(std::string_view text);
// The first `count` words of a text, as views into it.
std::vector<std::string_view> take_words(std::string_view text, std::size_t count);

// True when some phrase, with one blank added on each side, occurs in the text (byte-wise, in list
// order). Callers pass a padded folded text, so the phrases match whole words.
bool contains_any_phrase(std::string_view text, std::span<const std::string_view> phrases);
// True when the text begins with one of the prefixes, compared byte for byte.
bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes);

// Lower case, curly single quotes and the backtick made apostrophes, double quotes made blanks,
// runs of white space collapsed to one blank, no blank at either end. Other punctuation stays.
std::string normalise_text(std::string_view text);

// The text with one blank in place of every occurrence of any of `chars`; nothing else changes.
std::string blank_out_chars(std::string_view text, std::u32string_view chars);

// At most `count` sentences of the text, each trimmed: a sentence ends after ".", "!" or "?"
// followed by white space or the end of the text, and at every line feed; blank pieces are skipped.
std::vector<std::string> leading_sentences(std::string_view text, std::size_t count);

// The text with its first character upper-cased by the full Unicode mapping ("ßeta" gives "SSeta").
std::string capitalise_first(std::string_view text);

}  // namespace vireth::text::shape

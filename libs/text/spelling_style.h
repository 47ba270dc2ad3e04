// British or American spelling for the texts the system writes in its own words: a word-by-word
// conversion from tables built once from compact word families, leaving alone web addresses,
// numbers and other locked spans, words glued to code-like characters, and capitalised words
// in mid-sentence (taken for names). Pure functions; the tables are built once on first use
// and then only read, from any thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vireth::text {

// Lower-case ASCII words in both directions; one-way pairs are only in british_to_american.
struct SpellingTables {
  std::unordered_map<std::string, std::string> british_to_american;
  std::unordered_map<std::string, std::string> american_to_british;
};

// The shared tables, built on the first call.
const SpellingTables& spelling_style_tables();

// Whether the text looks English enough to have its spelling converted.
bool looks_english(std::string_view text);
// Whether a lower-case word is one of the 70 common English words that looks_english counts.
bool is_common_english_word(std::string_view word);

// The text with American (american = true) or British spelling. A text whose placeholders for
// locked spans could not be told apart from its own characters is returned unchanged.
std::string apply_spelling_style(std::string_view text, bool american);

// The lower-case words of a text for looks_english (letters and apostrophes; ’ read as ').
std::vector<std::string> style_words(std::string_view text);

}  // namespace vireth::text

// The number words of English, French, Spanish, Portuguese and German as values: a map from
// folded words and phrases to numbers, the words that are numbers only some of the time, and the
// length in words of the longest phrase. Built once, on first use, and read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vireth::text {

struct NumberLexicon {
  std::unordered_map<std::string, std::int32_t> words;  // folded phrase → value (600 keys)
  std::unordered_set<std::string> ambiguous;             // 17 words: one, un, une, ... tres
  std::size_t max_words = 0;                             // 4 (the quatre-vingt-dix-sept family)
};

// The process-wide lexicon, built by build_number_lexicon on the first call.
const NumberLexicon& number_lexicon();
NumberLexicon build_number_lexicon();

// The key of a phrase: folded with fold_accents_and_quotes, every "-" then read as a space.
std::string lexicon_key(std::string_view phrase);
// Inserts the phrase unless its key is already present (the first insertion wins).
void lexicon_insert(std::unordered_map<std::string, std::int32_t>& map, std::string_view phrase, std::int32_t value);
// A French tens word with "et un", "et une" and the units deux to neuf.
void lexicon_insert_tens(std::unordered_map<std::string, std::int32_t>& map, std::string_view tens, std::int32_t value);
// The ambiguous words without tres, which the builder adds last.
std::unordered_set<std::string> ambiguous_number_words();

}  // namespace vireth::text

// The matching fold of the text rules and the word tokeniser built on it: two spellings of a word
// (case, accents, curly quotes, typographic hyphens) compare equal once folded, and tokens keep the
// byte span of their word in the input. Also the primitive phrase lookups over folded word lists.
// All functions are pure; the clitic tables are built once on first use and then only read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vireth::text {

// Full lower case and canonical decomposition, without the combining diacritical marks
// U+0300–U+036F (the first steps of the fold, before apostrophes and hyphens are unified).
std::u32string lower_decomposed(std::string_view text);

// A phrase is the folded words of a phrase string; a phrase list is scanned in order.
using Phrase = std::vector<std::string>;
using PhraseList = std::vector<Phrase>;
// A set of folded words (entries folded with fold_accents_trimmed).
using WordSet = std::unordered_set<std::string>;

// One word of a tokenised text. `start` and `end` are byte offsets into the tokenised text and
// always fall on character boundaries.
struct WordToken {
  std::string text;         // the folded word, or the clitic part of it
  std::size_t start = 0;    // first byte of the word's characters
  std::size_t end = 0;      // one past the last byte
  std::size_t index = 0;    // position in the token list, assigned after tokenising
  bool joined = false;      // a clitic split off the end of the word before it
  bool after_break = false; // a comma-like clause break stands before this token

  friend bool operator==(const WordToken&, const WordToken&) = default;
};

// Lower case, accents removed, quotes and hyphens unified, every run of non-word characters
// reduced to one space, no leading or trailing space. "Don’t  STOP — now!" → "don't stop now".
std::string fold_accents_and_quotes(std::string_view text);

// The same character folding without word splitting; white space trimmed at both ends,
// punctuation and inner spacing kept.
std::string fold_accents_trimmed(std::string_view text);

// The word-character class shared by the fold and the tokeniser. Apostrophe-like and hyphen-like
// characters are not word characters; they only join two of them.
bool is_word_char(char32_t c);

// The folded word tokens of a text, with clitic pronouns split off (l'homme → l' homme;
// traduis-le → traduis le; tradúcelo → traduce lo) and comma-like clause breaks remembered.
std::vector<WordToken> tokenise_words(std::string_view text);

// The input text covered by a run of tokens of `text`, with its own capitals and accents: the
// spacing between consecutive tokens as spoken, one space where tokens were left out, trailing
// white space and ASCII punctuation (except '"' and ')') removed.
std::string span_text(std::span<const WordToken> tokens, std::string_view text);

// The texts of the tokens, in order.
std::vector<std::string> token_texts(std::span<const WordToken> tokens);

// Each string tokenised into a phrase, in order (for building phrase lists from data).
PhraseList phrases_from(std::span<const std::string_view> strings);

// The length of the longest non-empty phrase that equals the words beginning at `start`.
std::optional<std::size_t> longest_phrase_at(std::span<const std::string> words, std::size_t start,
                                             const PhraseList& phrases);
// The length of the longest non-empty phrase that equals the last words among the first `count`.
std::optional<std::size_t> longest_phrase_at_end(std::span<const std::string> words,
                                                 std::size_t count, const PhraseList& phrases);

// The words that are not in the set, in order.
std::vector<std::string> without_words_in(std::span<const std::string> words, const WordSet& set);

// " " + text + " ": the form in which folded texts are searched for whole phrases.
std::string pad_with_blanks(std::string_view text);
// Whether " " + phrase + " " occurs in `padded` (a text with a blank at each end), so that the
// phrase matches whole words only, at the edges too.
bool has_padded_phrase(std::string_view padded, std::string_view phrase);

// Whether `word` is one of the words of a list (a plain linear scan for short tables).
template <typename List>
bool in_word_list(const List& list, std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// Levenshtein distance counted in Unicode scalar values.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The clitic word lists of the tokeniser, each entry folded with fold_accents_trimmed.
struct CliticTables {
  std::vector<std::string> elision_prefixes;  // 9: l d j m t s n c qu
  std::vector<std::string> hyphen_clitics;    // 23
  std::vector<std::string> enclitic_endings;  // 8, in the order they are tried
  std::vector<std::string> enclitic_stems;    // 34
};
const CliticTables& clitic_tables();

}  // namespace vireth::text

// The words of a text as every settle check sees them, and the loose matcher that finds the
// phrase bank's phrasings among them. Pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/guard/settle_phrases.h"

namespace vireth::guard {

// `folded`: lower case with ’ read as '; `bare`: folded without apostrophes. Bytes [start, end).
struct SettleWord {
  std::string bare;
  std::string folded;
  std::size_t start = 0;
  std::size_t end = 0;
};

// Words [first, end) of a word list hold a phrase of this kind.
struct PhraseHit {
  std::size_t first = 0;
  std::size_t end = 0;
  PhraseKind kind = PhraseKind::Question;
};

// 52 entries in their fixed order; "they" occurs twice.
extern const std::array<std::string_view, 52> SETTLE_STOP_WORDS;
extern const std::array<std::string_view, 23> SETTLE_SMALL_WORDS;

bool is_settle_stop_word(std::string_view word);

std::vector<SettleWord> settle_words(std::string_view text);

// `words` must be settle_words(text). Hits in text order, never overlapping.
std::vector<PhraseHit> find_phrase_hits(std::string_view text, const std::vector<SettleWord>& words);

// The text between word i-1 and word i (the text's start for i = 0, its end for i = words.size()).
std::string_view word_gap(std::string_view text, const std::vector<SettleWord>& words, std::size_t i);

// A character of the settle word rule: a letter or a digit of any script.
bool is_settle_word_char(char32_t c);

// The text holds more than `limit` maximal runs of non-white-space characters.
bool pieces_exceed(std::string_view s, std::size_t limit);

// [a_start, a_end) and [b_start, b_end) share a byte.
inline bool ranges_overlap(std::size_t a_start, std::size_t a_end, std::size_t b_start, std::size_t b_end) {
  return a_start < b_end && b_start < a_end;
}

// ".", "!", "?" or a line feed somewhere in the text.
bool has_sentence_break(std::string_view s);

}  // namespace vireth::guard

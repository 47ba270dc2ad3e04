// The fixed word tables of reading text preparation: the abbreviations that do not end a sentence,
// and the word lists of the English test.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace vireth::voice {

// Lower case, without their final full stop.
extern const std::array<std::string_view, 38> READING_ABBREVIATIONS;

// Common English words (lower case, straight apostrophes).
extern const std::array<std::string_view, 142> ENGLISH_WORDS;

// One language's list of frequent words that give a text away as not English.
struct ForeignWordList {
  std::string_view language;
  std::span<const std::string_view> words;
};
extern const std::array<ForeignWordList, 15> FOREIGN_WORDS;

// A range of code points, both ends included.
struct CodeRange {
  char32_t first;
  char32_t last;
};
// Where the Latin letters beyond ASCII lie (ª and º are Latin too).
extern const std::array<CodeRange, 8> LATIN_LETTER_RANGES;
// Scripts whose letters weigh three in the script count (one character is about one word).
extern const std::array<CodeRange, 9> HEAVY_SCRIPT_RANGES;

}  // namespace vireth::voice

// The words of a stretch of dictation pieces as one run, read by spoken-list detection: each
// word's normalised text, the marks in the gap before it, and the segment (piece) it lies in.
// Built by the spoken-list pass for each stretch between line breaks; plain read-only data.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vireth::text {

// What the gap before a word holds.
struct GapMarks {
  bool sentence_end = false;  // a sentence ends in it
  bool pause = false;         // a comma, semicolon, colon or dash (and no sentence end)
  bool colon = false;
  bool line_break = false;
  bool any_mark = false;      // any visible (non-white-space) character
};

struct ViewWord {
  std::string text;          // lower case, quotes and hyphens unified
  GapMarks before;           // marks in the gap before the word
  std::size_t segment = 0;   // a new segment begins with each piece of the stretch
  std::size_t piece = 0;     // index of the piece in the inline pass's piece list
  std::size_t word = 0;      // index of the word in the dictation model
  char32_t gap_after = 0;    // the first character of the gap after the word (0 when empty)
};

// Positions are indices into `words`, 0 to size().
struct WordView {
  std::vector<ViewWord> words;
  std::size_t size() const { return words.size(); }
};

}  // namespace vireth::text

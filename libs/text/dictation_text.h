// The model of a dictated text that the inline spoken commands work on: its words, the gaps between
// them with what they hold (sentence ends, pauses, colons, line feeds), its sentences, the pieces
// the inline pass builds from them, and how a piece's text is cut back out of the transcript.
// All positions are byte offsets into the UTF-8 text; word and gap indices are 0-based.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vireth::text {

// A sentence-ending mark: . ? ! … and the full-width and ideographic forms.
bool is_end_mark(char32_t c);

// One word of a dictation: its normalised text and its byte range [start, end).
struct DictationWord {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;
};

// What stands between two words (gap i lies before word i; gap n after the last of n words).
struct Gap {
  std::size_t start = 0;
  std::size_t end = 0;
  bool sentence_break = false;  // a sentence ends here
  bool pause = false;           // a pause mark and no sentence end
  bool colon = false;
  bool newline = false;         // a line feed or carriage return
  bool punctuation = false;     // anything that is not white space
};

// A sentence: words [first, end).
struct WordRange {
  std::size_t first = 0;
  std::size_t end = 0;
};

// A stretch of one sentence that the inline pass keeps as dictation.
struct SentencePiece {
  std::size_t first = 0;
  std::size_t end = 0;
  bool trimmed = false;  // earlier words of its sentence were scratched or said as a break
  std::optional<std::string> closing;  // replaces the trailing punctuation once cut short
  // The gap whose line breaks lead the piece when it is not the gap before `first`: scratched
  // words or sentences before the piece leave it the gap that led them.
  std::optional<std::size_t> separator_gap;
};

// A spoken "new line" (one line feed) or "new paragraph" (two).
struct BreakPiece {
  std::string text;
};

using Piece = std::variant<SentencePiece, BreakPiece>;

// The words, gaps and sentences of one working text. Built once per inline pass, then only read.
class DictationModel {
 public:
  explicit DictationModel(std::string text);

  const std::string& text() const { return text_; }
  const std::vector<DictationWord>& words() const { return words_; }
  const std::vector<Gap>& gaps() const { return gaps_; }
  const std::vector<WordRange>& sentences() const { return sentences_; }
  std::string_view gap_text(std::size_t gap) const;

  // The text of words [from, to) of a sentence piece; with_closing appends its trailing punctuation.
  std::string render_piece(const SentencePiece& piece, std::size_t from, std::size_t to,
                           bool with_closing) const;
  // The whole piece with its trailing punctuation.
  std::string render_whole(const SentencePiece& piece) const;
  // The piece's closing, or the marks that end its sentence (empty in mid-sentence).
  std::string trailing_punctuation(const SentencePiece& piece) const;
  // One line feed per line feed of the gap, or a single space when it holds none.
  std::string gap_separator(std::size_t gap) const;

 private:
  std::string text_;
  std::vector<DictationWord> words_;
  std::vector<Gap> gaps_;
  std::vector<WordRange> sentences_;
};

// The byte ranges of the words of a text.
std::vector<std::pair<std::size_t, std::size_t>> dictation_word_spans(std::string_view text);

// Full lower case; U+2010 and U+2011 become "-", U+2018 and U+2019 become "'".
std::string normalise_word(std::string_view word);

// Upper-cases the first alphanumeric character when it is a lower-case letter.
std::string capitalise_first(std::string_view text);

// The 14 abbreviations after which a full stop ends no sentence.
extern const std::array<std::string_view, 14> kAbbreviations;

}  // namespace vireth::text

// Spoken edits on a plain text (delete the last words or sentences, delete, replace, select,
// format or transform a phrase, insert next to one), with the word and sentence segmenters and
// the phrase finder they rest on, and the small HTML writer of a formatted phrase.
// Every position here is an index of Unicode scalar values (chars), never a byte offset.
// Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "text/text_transforms.h"

namespace vireth::text {

// A half-open range of char indices: chars start to end - 1.
struct CharRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const CharRange&, const CharRange&) = default;
};

// Format styles; only Bold to Strikethrough have an HTML tag here (b, i, u, s).
enum class FormatStyle : std::uint8_t {
  Bold = 0,
  Italic = 1,
  Underline = 2,
  Strikethrough = 3,
  Heading = 4,
  Subheading = 5,
  Bullets = 6,
  Numbering = 7,
  ClearFormatting = 8,
};

// The ten edits, in the order of their codes 0 to 9.
struct DeleteLastWords { std::size_t count = 0; };
struct DeleteLastSentences { std::size_t count = 0; };
struct DeleteLastParagraph {};
struct DeletePhrase { std::string phrase; };
struct ReplacePhrase { std::string phrase; std::string replacement; };
struct InsertText { std::string text; std::string anchor; bool before = false; };
struct SelectPhrase { std::string phrase; };
struct SelectLastSentence {};
struct FormatPhrase { std::string phrase; bool remove = false; FormatStyle style = FormatStyle::Bold; };
struct TransformPhrase { std::string phrase; TransformKind kind = TransformKind::Upper; };

using TextEdit = std::variant<DeleteLastWords, DeleteLastSentences, DeleteLastParagraph,
                              DeletePhrase, ReplacePhrase, InsertText, SelectPhrase,
                              SelectLastSentence, FormatPhrase, TransformPhrase>;

struct EditOutcome {
  std::optional<CharRange> selection;       // only for the two select edits
  std::optional<std::size_t> other_matches; // the match count when a phrase matched 2+ times
  std::optional<CharRange> changed_range;   // only for FormatPhrase: the phrase in the text
  std::string text;                         // the resulting plain text
  std::optional<std::string> html;          // only for FormatPhrase with a tagged style
};

enum class EditError : std::uint8_t {
  PhraseNotFound = 0,  // the phrase or anchor occurs nowhere
  NothingToEdit = 1,   // nothing to delete or select
};

// One word of a text: its folded text and its char range.
struct EditWord {
  std::string folded;
  std::size_t start = 0;
  std::size_t end = 0;
};

// Carries out one edit on `text`. Phrase edits act on the last match.
std::expected<EditOutcome, EditError> apply_edit(std::string_view text, const TextEdit& edit);

// The words of a char sequence: runs of alphanumeric chars, with an inner apostrophe (' or ’)
// or hyphen between two alphanumeric chars taken in.
std::vector<EditWord> word_spans(std::u32string_view chars);

// The sentences of a text; each ends after its terminator and closing marks.
std::vector<CharRange> sentence_spans(std::string_view text);

// Every match of the phrase's words among the text's words, by start. Words of 5 or more chars
// also match at one edit of distance.
std::vector<CharRange> find_phrase(std::string_view text, std::string_view phrase);

// The text escaped as HTML element content, with chars [start, end) wrapped in <tag>…</tag>.
// `tag` must be an ASCII letter; any other value gives the escaped text without a tag.
std::string wrap_span_in_tag(std::string_view text, std::size_t start, std::size_t end, char tag);

// Escaping for HTML element content only ("&", "<", ">", line feed as <br>); it does not
// escape quotes and must never be used for attribute values.
std::string escape_html_text(std::string_view text);

}  // namespace vireth::text

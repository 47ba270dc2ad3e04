// The spans of a text that must reach an edited result character for character (code between
// backticks, links, e-mail addresses, handles, file paths and file names), masked by numbered
// placeholders before the text goes to a language model.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text {

// The placeholder form: 0 "[[n]]", 1 "{{n}}", 2 "⟦n⟧"; any other value "#n#".
enum class PlaceholderStyle : std::uint8_t {
  DoubleBrackets = 0,
  DoubleBraces = 1,
  WhiteBrackets = 2,
  Hashes = 3,
};

// One locked span: its placeholder in the masked text and the text it stands for.
struct LockedSpan {
  std::string token;
  std::string value;

  friend bool operator==(const LockedSpan&, const LockedSpan&) = default;
};

struct LockedText {
  std::string text;               // the input with every locked span replaced by its token
  std::vector<LockedSpan> locks;  // in text order, numbered 1, 2, 3 ...
};

// The file-name extensions that make a word a file name (compared in lower case).
extern const std::array<std::string_view, 72> kFileExtensions;

// Finds the spans and replaces each by its token. A text with nothing to lock comes back
// unchanged with no locks.
LockedText collect_locked_spans(std::string_view text, PlaceholderStyle style);

// The end of the candidate span [start, end) once trailing punctuation and unbalanced closing
// brackets are dropped.
std::size_t trim_span_end(std::string_view text, std::size_t start, std::size_t end);

// A word whose part after its last full stop is a listed extension ("notes.txt").
bool is_file_name(std::string_view word);

}  // namespace vireth::text

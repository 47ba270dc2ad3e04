// Text transforms on plain text: case changes, identifier styles and (through line_transforms.h)
// the line and list transforms. The character-level core works on a char sequence with a
// protection mask so that the HTML form of a text can reuse it. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text {

// The transform kinds; codes 17 and above all mean TidySpacing.
enum class TransformKind : std::uint8_t {
  Upper = 0,
  Lower = 1,
  Title = 2,
  Sentence = 3,
  CapitaliseFirst = 4,
  Uncaps = 5,  // exactly the same as Sentence
  CamelCase = 6,
  SnakeCase = 7,
  KebabCase = 8,
  PascalCase = 9,
  ConstantCase = 10,
  Bullets = 11,
  Numbered = 12,
  SortLines = 13,
  ReverseLines = 14,
  DedupeLines = 15,
  RemoveBlankLines = 16,
  TidySpacing = 17,
};

// One word found by transform_chars: chars [start, end) of one segment. Segments are numbered
// from 0; a protected char and (when line-aware) the first char of a line open a new segment.
struct TransformWord {
  std::size_t start;
  std::size_t end;
  std::size_t segment;
};

// Applies `kind` to a whole plain text. Kinds 0 to 10 go through transform_chars with nothing
// protected and line breaks honoured; kinds 11 and up are the line transforms.
std::string apply_text_transform(TransformKind kind, std::string_view text);

// The character-level transforms (kinds 0 to 10; any other kind leaves every char as it is).
// `mask` holds one byte per char; bit 0 marks a protected char (markup in the HTML form);
// entries missing at the end count as unprotected. With `line_aware`, CR and LF split the text
// into separately handled runs. Returns exactly chars.size() strings: what each char becomes
// (possibly empty, possibly several chars), to be joined with no separator.
std::vector<std::string> transform_chars(TransformKind kind, std::u32string_view chars,
                                         std::span<const std::uint8_t> mask, bool line_aware);

// The lower-case form of chars[index] (index < chars.size()): a capital sigma becomes the final
// form after a letter when no letter follows; below U+00C0 only A to Z change; from U+00C0 the
// full Unicode lower-case mapping (one to three chars).
std::string lowercase_in_context(std::u32string_view chars, std::size_t index);

}  // namespace vireth::text

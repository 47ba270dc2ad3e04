// The cuts the question readers of local answers make over a folded question: removing repeated
// openings and endings, and splitting at the first or last occurrence of a separator. Every result
// is a view into the text it was given.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vireth::text::evaluate {

// The text without every repetition of `prefix` at its start (or of `suffix` at its end).
std::string_view without_leading(std::string_view text, std::string_view prefix);
std::string_view without_ending(std::string_view text, std::string_view suffix);
// The text without every character of `chars` at its end.
std::string_view without_trailing_chars(std::string_view text, std::string_view chars);

// The text after `prefix` when it begins with it.
std::optional<std::string_view> after_prefix(std::string_view text, std::string_view prefix);
// The text after the first prefix of the list it begins with, in list order.
std::optional<std::string_view> after_any_prefix(std::string_view text, std::span<const std::string_view> prefixes);

struct TextCut {
  std::string_view before;
  std::string_view after;
};

// The text split at the first (or last) occurrence of the separator, which belongs to neither part.
std::optional<TextCut> cut_at_first(std::string_view text, std::string_view separator);
std::optional<TextCut> cut_at_last(std::string_view text, std::string_view separator);
// The text split at the first occurrence of the first separator of the list that occurs in it.
std::optional<TextCut> cut_at_first_of(std::string_view text, std::span<const std::string_view> separators);

// The pieces of a text between "|" characters ("km|kms" gives "km" and "kms"): the names of one
// row of a built-in table.
std::vector<std::string_view> names_between_bars(std::string_view text);

}  // namespace vireth::text::evaluate

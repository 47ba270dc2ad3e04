// Openings, endings and separators of folded questions (see the header).
#include "text/evaluate/text_cuts.h"

namespace vireth::text::evaluate {

std::string_view without_leading(std::string_view text, std::string_view prefix) {
  if (prefix.empty()) return text;
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

std::string_view without_ending(std::string_view text, std::string_view suffix) {
  if (suffix.empty()) return text;
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

std::string_view without_trailing_chars(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

std::optional<std::string_view> after_prefix(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

std::optional<std::string_view> after_any_prefix(std::string_view text, std::span<const std::string_view> prefixes) {
  for (const std::string_view prefix : prefixes)
    if (const auto rest = after_prefix(text, prefix)) return rest;
  return std::nullopt;
}

std::optional<TextCut> cut_at_first(std::string_view text, std::string_view separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return TextCut{text.substr(0, at), text.substr(at + separator.size())};
}

std::optional<TextCut> cut_at_last(std::string_view text, std::string_view separator) {
  const std::size_t at = text.rfind(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return TextCut{text.substr(0, at), text.substr(at + separator.size())};
}

std::optional<TextCut> cut_at_first_of(std::string_view text, std::span<const std::string_view> separators) {
  for (const std::string_view separator : separators)
    if (const auto cut = cut_at_first(text, separator)) return cut;
  return std::nullopt;
}

std::vector<std::string_view> names_between_bars(std::string_view text) {
  std::vector<std::string_view> names;
  while (true) {
    const std::size_t bar = text.find('|');
    names.push_back(text.substr(0, bar));
    if (bar == std::string_view::npos) return names;
    text.remove_prefix(bar + 1);
  }
}

}  // namespace vireth::text::evaluate

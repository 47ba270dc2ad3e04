// The version comparison.
#include "startup/updater/version_compare.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/strings/strings.h"

namespace vireth::auto_update {
namespace {

std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
  text = strings::trim(text);
  if (text.empty()) return std::nullopt;
  while (text.starts_with('v')) text.remove_prefix(1);
  text = text.substr(0, text.find_first_of("-+"));
  std::vector<std::uint64_t> parts;
  while (true) {
    const auto dot = text.find('.');
    const auto part = text.substr(0, dot);
    std::uint64_t value = 0;
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(value);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

Newer version_is_newer(std::string_view a, std::string_view b) {
  const auto left = parse_version(a);
  const auto right = parse_version(b);
  if (!left || !right) return Newer::unknown;
  const auto length = std::max(left->size(), right->size());
  for (std::size_t i = 0; i < length; ++i) {
    const auto x = i < left->size() ? (*left)[i] : 0;
    const auto y = i < right->size() ? (*right)[i] : 0;
    if (x != y) return x > y ? Newer::yes : Newer::no;
  }
  return Newer::no;
}

}  // namespace vireth::auto_update

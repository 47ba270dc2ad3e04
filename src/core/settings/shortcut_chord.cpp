// The settings' chord splitter (see shortcut_chord.h).
#include "core/settings/shortcut_chord.h"

#include <array>

namespace vireth::shortcut {
namespace {

constexpr std::array<std::string_view, 10> kModifiers = {"shift", "ctrl", "control", "alt", "option",
                                                         "cmd",   "command", "super", "meta", "fn"};

bool is_modifier(std::string_view part) {
  for (std::string_view suffix : {"_left", "_right"}) {
    if (part.ends_with(suffix)) part.remove_suffix(suffix.size());
  }
  for (const auto m : kModifiers) {
    if (part == m) return true;
  }
  return false;
}

}  // namespace

std::expected<Chord, std::string> parse_shortcut(std::string_view text) {
  Chord chord;
  bool any = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('+', start);
    if (end == std::string_view::npos) end = text.size();
    std::string part(text.substr(start, end - start));
    start = end + 1;
    const auto first = part.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    part = part.substr(first, part.find_last_not_of(" \t") - first + 1);
    for (char& c : part) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    any = true;
    if (is_modifier(part)) {
      chord.modifiers.push_back(std::move(part));
    } else if (chord.key) {
      return std::unexpected("Multiple keys specified: already have a key, found '" + part + "'");
    } else {
      chord.key = std::move(part);
    }
  }
  if (!any) return std::unexpected(std::string("Empty shortcut"));
  return chord;
}

}  // namespace vireth::shortcut

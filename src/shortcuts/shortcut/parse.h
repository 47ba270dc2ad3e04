// Minimal form of the shortcut parser: splits a chord such as "option+shift+space" into its
// modifiers and its main key. The shortcut code replaces this file in place with the full
// parser and its key table.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::shortcut {

struct Chord {
  std::vector<std::string> modifiers;  // lower-cased, in the order given
  std::optional<std::string> key;      // none: a modifier-only chord
};

// Errors: "Empty shortcut" for a text without parts, and
// "Multiple keys specified: already have a key, found '{}'" for a second main key.
std::expected<Chord, std::string> parse_shortcut(std::string_view text);

}  // namespace vireth::shortcut

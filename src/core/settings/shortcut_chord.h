// The chord splitter of the settings' migrations: splits a chord such as "option+shift+space" into
// its modifiers and its main key. The full binding parser with its key tables is the shortcut
// code's (shortcuts/shortcut/hotkey.h).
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

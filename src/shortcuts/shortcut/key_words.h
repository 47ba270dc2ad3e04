// The word tables of binding strings: the accepted words of every modifier and key, and the key
// display names. Data only; hotkey.cpp reads them.
#pragma once

#include <array>
#include <string_view>

#include "shortcuts/shortcut/hotkey.h"

namespace vireth::shortcut {

struct ModifierWord {
  std::string_view word;
  Modifiers bits;
};
struct KeyWord {
  std::string_view word;
  Key key;
};

// Display names of keys 0 to 113, in key order.
extern const std::array<std::string_view, kKeyCount> kKeyNames;
// Every modifier word (lower case).
extern const std::array<ModifierWord, 79> kModifierWords;
// The named-key words beside letters, digits, "numN", "fN", "keypadN" and the punctuation
// keys' own characters, which the parser derives from the display names.
extern const std::array<KeyWord, 87> kKeyWords;

}  // namespace vireth::shortcut

// Double Metaphone, the phonetic key of the text rules: a primary and an alternate key of
// consonant-sound letters for a word, so that words can be compared by how they sound.
// Pure function; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vireth::text {

// Both keys hold at most 4 characters of A B F H J K L M N P R S T X 0 ("0" is the TH sound,
// "X" the SH and CH sounds). `alternate` equals `primary` when no rule gave an alternative.
struct MetaphoneKeys {
  std::string primary;
  std::string alternate;
  friend bool operator==(const MetaphoneKeys&, const MetaphoneKeys&) = default;
};

// Encodes any text. The input is upper-cased, accented Latin capitals are folded to their base
// letter, and only the letters A to Z are kept; an input with no letter gives two empty keys.
MetaphoneKeys double_metaphone(std::string_view word);

}  // namespace vireth::text

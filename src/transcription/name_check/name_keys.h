// The name keys the name re-check and the personal dictionary compare words with: a fold to
// plain Latin letters, the lower-case letters of a text, its phonetic skeleton and key, and the
// byte-wise edit distance between keys. Pure functions; they never fail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vireth::name_check {

// NFD, combining marks dropped, special letters replaced (Æ → Ae, ß → ss, Ł → L, ’ → ', …).
std::string fold_name_text(std::string_view text);

// The ASCII letters a–z of the folded, lower-cased text, in order.
std::string name_letters(std::string_view text);

struct PhoneticKeys {
  std::string skeleton;  // consonant classes, vowels dropped, repeats collapsed
  std::string key;       // sound classes with V for vowels, runs collapsed
  bool operator==(const PhoneticKeys&) const = default;
};
// Philip → skeleton "flb", key "fVlVb"; Kathy → "gd", "gVd".
PhoneticKeys name_phonetic_keys(std::string_view text);

// Levenshtein distance over bytes.
std::size_t byte_edit_distance(std::string_view a, std::string_view b);

// (distance of skeletons + distance of keys) / max(key lengths, 1); 0 is identical.
float phonetic_ratio(const PhoneticKeys& x, const PhoneticKeys& y);
// distance / max(lengths, 1).
float letters_ratio(std::string_view a, std::string_view b);

}  // namespace vireth::name_check

// Sound-alike keys of words and their comparison: a word's consonant skeleton in sound codes and
// letters, its syllable count and initial vowel, and the limits under which two keys match.
//
// Thread rules: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vireth::dictionary {

struct SoundKey {
  std::string letters;
  std::string code_key;
  std::string letter_key;
  std::string loose_key;
  std::uint32_t letter_count = 0;
  std::uint32_t syllables = 0;
  std::optional<std::uint8_t> initial_vowel;  // 0: a; 1: e, i; 2: o, u
};

struct SoundElement {
  char letter;
  char code;
  bool clustered;
};

struct SoundAlikeRules {
  std::optional<std::uint32_t> near_key_min_letters;
  std::uint32_t near_key_limit = 0;
  std::uint32_t short_word_limit = 0;
  std::uint32_t long_word_limit = 0;
  std::uint32_t long_word_from = 0;
  bool merge_voicing = false;
  bool ch_sh_as_s = false;
  bool any_dropped_letter = false;
  bool dropped_lmnr = false;
};

// The rules of the dictionary index and of learning.
inline constexpr SoundAlikeRules standard_sound_rules{6, 1, 1, 2, 8, true, false, false, false};

std::optional<SoundKey> sound_key(std::string_view word, bool merge_voicing, bool ch_sh_as_s);
std::pair<std::vector<SoundElement>, std::uint32_t> sound_elements(std::string_view letters, bool merge_voicing,
                                                                   bool ch_sh_as_s);
// Whether the heard key matches the target, and the letter-key distance.
std::pair<bool, std::uint32_t> sound_alike_match(const SoundKey& heard, const SoundKey& target, const SoundAlikeRules& rules);
std::uint32_t key_edit_distance(std::string_view a, std::string_view b);

}  // namespace vireth::dictionary

// Sound-alike keys (see sound.h).
#include "learning/dictionary/sound.h"

#include <algorithm>

#include "learning/dictionary/words.h"

namespace vireth::dictionary {
namespace {

bool vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// The cluster rule: a clustered element repeating the previous symbol is left out.
std::string cluster_key(const std::vector<SoundElement>& elements, bool codes) {
  std::string key;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const char symbol = codes ? elements[i].code : elements[i].letter;
    const char previous = i == 0 ? 0 : (codes ? elements[i - 1].code : elements[i - 1].letter);
    if (i > 0 && elements[i].clustered && symbol == previous) continue;
    key.push_back(symbol);
  }
  return key;
}

// Whether removing one letter of `longer` gives `shorter`, under the rules' choice of letters.
// Only the letters of the run of equal letters that ends at the first difference can go.
bool near_key(const std::string& longer, const std::string& shorter, const SoundAlikeRules& rules) {
  std::size_t p = 0;
  while (p < shorter.size() && longer[p] == shorter[p]) ++p;
  if (longer.compare(p + 1, std::string::npos, shorter, p) != 0) return false;
  for (std::size_t i = p + 1; i-- > 0 && longer[i] == longer[p];) {
    const char c = longer[i];
    if (rules.any_dropped_letter || i + 1 == longer.size() ||
        (rules.dropped_lmnr && (c == 'L' || c == 'M' || c == 'N' || c == 'R')))
      return true;
  }
  return false;
}

}  // namespace

std::pair<std::vector<SoundElement>, std::uint32_t> sound_elements(std::string_view s, bool merge_voicing, bool ch_sh_as_s) {
  std::vector<SoundElement> out;
  std::uint32_t syllables = 0;
  bool in_vowel_group = false;
  bool clustered = false;
  const auto at = [&](std::size_t i) -> char { return i < s.size() ? s[i] : '\0'; };
  const auto emit = [&](char letter, char code) { out.push_back({letter, code, clustered}); };
  const auto as_vowel = [&] {
    if (!in_vowel_group) ++syllables;
    in_vowel_group = true;
    clustered = false;
  };
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    const char next = at(i + 1);
    if (vowel(c)) {
      as_vowel();
      ++i;
      continue;
    }
    if (c == 'w' || c == 'y') {
      const char look = next == 'h' ? at(i + 2) : next;
      if (look != '\0' && vowel(look)) {
        ++i;
        continue;
      }
      as_vowel();
      ++i;
      continue;
    }
    if (c == 'h') {
      in_vowel_group = false;
      ++i;
      continue;
    }
    std::size_t used = 1;
    switch (c) {
      case 'b': emit('b', merge_voicing ? 'P' : 'B'); used = next == 'h' ? 2 : 1; break;
      case 'c':
        if (next == 'e' || next == 'i' || next == 'y') {
          emit('c', 'S');
        } else if (next == 'h') {
          emit('C', ch_sh_as_s ? 'S' : 'X');
          used = 2;
        } else if (next == 'k') {
          emit('k', 'K');
          used = 2;
        } else {
          emit('c', 'K');
        }
        break;
      case 'd': emit('d', merge_voicing ? 'T' : 'D'); used = next == 'h' ? 2 : 1; break;
      case 'f': emit('f', 'F'); break;
      case 'g': emit('g', merge_voicing ? 'K' : 'G'); used = next == 'h' ? 2 : 1; break;
      case 'j': emit('j', 'J'); break;
      case 'k': emit('k', 'K'); used = next == 'h' ? 2 : 1; break;
      case 'l': emit('l', 'L'); break;
      case 'm': emit('m', 'M'); break;
      case 'n': emit('n', 'N'); break;
      case 'p':
        if (next == 'h') {
          emit('F', 'F');
          used = 2;
        } else {
          emit('p', 'P');
        }
        break;
      case 'q': emit('q', 'K'); break;
      case 'r': emit('r', 'R'); used = next == 'h' ? 2 : 1; break;
      case 's':
        if (next == 'c' && at(i + 2) == 'h') {
          emit('X', ch_sh_as_s ? 'S' : 'X');
          used = 3;
        } else if (next == 'h') {
          emit('X', ch_sh_as_s ? 'S' : 'X');
          used = 2;
        } else {
          emit('s', 'S');
        }
        break;
      case 't':
        if (next == 'h') {
          emit('T', 'T');
          used = 2;
        } else {
          emit('t', 'T');
        }
        break;
      case 'v': emit('v', merge_voicing ? 'F' : 'V'); break;
      case 'x':
        emit('x', 'K');
        out.push_back({'s', 'S', true});
        break;
      case 'z': emit('z', 'S'); break;
      default: break;  // ascii_word_form gives a-z only
    }
    in_vowel_group = false;
    clustered = true;
    i += used;
  }
  return {std::move(out), syllables};
}

std::optional<SoundKey> sound_key(std::string_view word, bool merge_voicing, bool ch_sh_as_s) {
  const auto ascii = ascii_word_form(word);
  if (!ascii) return std::nullopt;
  SoundKey key;
  key.letter_count = static_cast<std::uint32_t>(ascii->size());
  std::string letters;
  for (const char c : *ascii) {
    if (letters.empty() || letters.back() != c) letters.push_back(c);
  }
  if (letters.size() >= 3 && vowel(letters[0]) && (letters[1] == 'm' || letters[1] == 'n') && !vowel(letters[2]) &&
      letters[2] != 'w' && letters[2] != 'y')
    letters.erase(0, 1);
  if (!letters.empty()) {
    const char v = letters[0] == 'h' && letters.size() >= 2 ? letters[1] : letters[0];
    if (v == 'a') key.initial_vowel = 0;
    if (v == 'e' || v == 'i') key.initial_vowel = 1;
    if (v == 'o' || v == 'u') key.initial_vowel = 2;
  }
  auto [elements, syllables] = sound_elements(letters, merge_voicing, ch_sh_as_s);
  const auto loose = sound_elements(letters, true, true).first;
  key.code_key = cluster_key(elements, true);
  key.letter_key = cluster_key(elements, false);
  key.loose_key = cluster_key(loose, true);
  key.syllables = syllables;
  key.letters = std::move(letters);
  return key;
}

std::pair<bool, std::uint32_t> sound_alike_match(const SoundKey& heard, const SoundKey& target, const SoundAlikeRules& rules) {
  if (target.letter_count < 5) return {false, 0};
  if (heard.letters == target.letters) return {true, 0};
  if (heard.syllables != target.syllables || heard.initial_vowel != target.initial_vowel) return {false, 0};
  if (heard.code_key == target.code_key) {
    const auto distance = key_edit_distance(heard.letter_key, target.letter_key);
    const auto limit = target.letter_count < rules.long_word_from ? rules.short_word_limit : rules.long_word_limit;
    return {distance <= limit, distance};
  }
  if (!rules.near_key_min_letters || target.letter_count < *rules.near_key_min_letters) return {false, 0};
  const auto& a = heard.code_key;
  const auto& b = target.code_key;
  if (a.size() != b.size() + 1 && b.size() != a.size() + 1) return {false, 0};
  const bool near = a.size() > b.size() ? near_key(a, b, rules) : near_key(b, a, rules);
  if (!near) return {false, 0};
  const auto distance = key_edit_distance(heard.letter_key, target.letter_key);
  return {distance <= rules.near_key_limit, distance};
}

std::uint32_t key_edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::uint32_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<std::uint32_t>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<std::uint32_t>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::uint32_t sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

}  // namespace vireth::dictionary

// Letter-to-sound rules: a word's pronunciation from its spelling alone (see letter_to_sound.h).
#include "audio/voice/natural/g2p/letter_to_sound/letter_to_sound.h"

#include <algorithm>
#include <string>

namespace vireth::voice {
namespace {

// ARPAbet names of the phonemes the rules give, as code letters.
constexpr char AA = 'a', AE = 'b', AH = 'c', AO = 'd', AW = 'e', AY = 'f', EH = 'g', EY = 'o', IH = 'i', IY = 'j',
               OW = 'k', OY = 'l', UW = 'n';
constexpr char B = 'B', CH = 'C', D = 'D', F = 'F', G = 'G', HH = 'H', JH = 'J', K = 'K', L = 'L', M = 'M', N = 'N',
               ZH = 'O', P = 'P', SH = 'Q', R = 'R', S = 'S', T = 'T', TH = 'U', V = 'V', W = 'W', NG = 'X', Y = 'Y',
               Z = 'Z';

bool is_vowel_letter(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
bool is_vowel_or_y(char c) { return is_vowel_letter(c) || c == 'y'; }

bool name_like(std::string_view word) {
  if (word.size() >= 2) {
    for (std::string_view start : {"ng", "gb", "kp", "mb", "nd", "nk", "nw", "ny", "mw", "nj"})
      if (word.starts_with(start)) return true;
  }
  if (word.find("kw") != std::string_view::npos || word.find("gw") != std::string_view::npos) return true;
  if (word.size() >= 4 && std::string_view("aiou").find(word.back()) != std::string_view::npos) {
    const auto vowels = std::count_if(word.begin(), word.end(), is_vowel_letter);
    if (vowels > 1) return true;
  }
  return false;
}

class Speller {
 public:
  Speller(std::string letters, bool name) : l_(std::move(letters)), n_(l_.size()), name_(name) {}

  Pronunciation run() {
    std::size_t i = 0;
    while (i < n_) i += step(i);
    place_stress();
    return out_;
  }

 private:
  void emit(char letter) { out_.push_back({letter, static_cast<std::uint8_t>(letter >= 'a' ? 0 : kConsonantStress)}); }
  void emit(std::initializer_list<char> letters) {
    for (char c : letters) emit(c);
  }
  bool at(std::size_t i, std::string_view group) const { return l_.compare(i, group.size(), group) == 0 && i + group.size() <= n_; }
  bool vowel_emitted() const { return std::any_of(out_.begin(), out_.end(), is_vowel_code); }

  // Applies the first rule that fits at letter i; returns the letters it consumed.
  std::size_t step(std::size_t i) {
    const std::size_t left = n_ - i;
    if (left >= 3 && at(i, "tch")) return emit(CH), 3;
    if (left >= 4 && at(i, "tion")) return emit({SH, AH, N}), 4;
    if (left >= 4 && at(i, "sion")) return emit({ZH, AH, N}), 4;
    if (left >= 3 && at(i, "igh") && !name_) return emit(AY), 3;
    if (i == 0 && n_ >= 2 && !name_ && (at(0, "kn") || at(0, "wr") || at(0, "gn"))) return 1;
    if (left >= 2)
      if (const std::size_t used = pair(i)) return used;
    if (left >= 2 && l_[i] == l_[i + 1] && !is_vowel_or_y(l_[i])) return 1;
    single(i);
    return 1;
  }

  std::size_t pair(std::size_t i) {
    const std::string_view two(l_.data() + i, 2);
    const bool more = i + 2 < n_;
    if (two == "ch") return emit(CH), 2;
    if (two == "ck") return emit(K), 2;
    if (two == "sh") return emit(SH), 2;
    if (two == "th") return emit(TH), 2;
    if (two == "ph") return emit(F), 2;
    if (two == "wh") return emit(W), 2;
    if (two == "qu") return emit({K, W}), 2;
    if (two == "ng") {
      if (more && is_vowel_or_y(l_[i + 2])) return 0;
      return emit(NG), 2;
    }
    if (two == "gh") {
      if (name_) return 0;
      if (i == 0) emit(G);
      return 2;
    }
    if (two == "gb") return name_ ? (emit({G, B}), 2) : 0;
    if (two == "kp") return name_ ? (emit({K, P}), 2) : 0;
    if (name_) return 0;
    if (two == "ai" || two == "ay") return emit(EY), 2;
    if (two == "au" || two == "aw") return emit(AO), 2;
    if (two == "ea" || two == "ee") return emit(IY), 2;
    if (two == "ei" || two == "ey") return emit(EY), 2;
    if (two == "ie") return emit(more ? IY : AY), 2;
    if (two == "ue") return more ? 0 : (emit(UW), 2);
    if (two == "oa") return emit(OW), 2;
    if (two == "oi" || two == "oy") return emit(OY), 2;
    if (two == "oo") return emit(UW), 2;
    if (two == "ou") return emit(AW), 2;
    if (two == "ow") return emit(more ? AW : OW), 2;
    return 0;
  }

  bool long_vowel(std::size_t i) const {
    if (i + 1 == n_) return true;
    if (is_vowel_or_y(l_[i + 1])) return false;
    if (i + 2 >= n_) return false;
    const char after = l_[i + 2];
    if (after == 'e') return true;
    if (is_vowel_or_y(after)) return i + 2 != n_ - 1;
    return false;
  }

  void single(std::size_t i) {
    const char c = l_[i];
    const bool next_is = i + 1 < n_;
    const char next = next_is ? l_[i + 1] : '\0';
    if (c == 'y' && (i == 0 || (next_is && is_vowel_or_y(next)))) return emit(Y);
    if (name_ && is_vowel_or_y(c)) {
      switch (c) {
        case 'a': return emit(AA);
        case 'e': return emit(EY);
        case 'o': return emit(OW);
        case 'u': return emit(UW);
        default: return emit(IY);  // i, y
      }
    }
    if (c == 'e' && i + 1 == n_ && n_ >= 3 && vowel_emitted()) return;
    if (c == 'y') return emit(n_ < 4 ? AY : IY);
    if (is_vowel_letter(c)) {
      const bool is_long = long_vowel(i);
      switch (c) {
        case 'a': return emit(is_long ? EY : AE);
        case 'e': return emit(is_long ? IY : EH);
        case 'i': return emit(is_long ? AY : IH);
        case 'o': return emit(is_long ? OW : AA);
        default: return emit(is_long ? UW : AH);
      }
    }
    const bool soft = next == 'e' || next == 'i' || next == 'y';
    switch (c) {
      case 'c': return emit(soft ? S : K);
      case 'g': return emit(soft && i != 0 && !name_ ? JH : G);
      case 'j': return emit(JH);
      case 'q': return emit(K);
      case 's': {
        const bool voiced = i > 0 && next_is && is_vowel_or_y(l_[i - 1]) && is_vowel_or_y(next) && !name_;
        return emit(voiced ? Z : S);
      }
      case 'x':
        if (i == 0) return emit(Z);
        return emit({K, S});
      case 'b': return emit(B);
      case 'd': return emit(D);
      case 'f': return emit(F);
      case 'h': return emit(HH);
      case 'k': return emit(K);
      case 'l': return emit(L);
      case 'm': return emit(M);
      case 'n': return emit(N);
      case 'p': return emit(P);
      case 'r': return emit(R);
      case 't': return emit(T);
      case 'v': return emit(V);
      case 'w': return emit(W);
      default: return emit(Z);  // z
    }
  }

  void place_stress() {
    std::vector<std::size_t> vowels;
    for (std::size_t k = 0; k < out_.size(); ++k)
      if (is_vowel_code(out_[k])) vowels.push_back(k);
    if (vowels.empty()) return;
    const std::size_t stressed = name_ && vowels.size() >= 2 ? vowels[vowels.size() - 2] : vowels.front();
    out_[stressed].stress = 1;
  }

  std::string l_;
  std::size_t n_;
  bool name_;
  Pronunciation out_;
};

}  // namespace

Pronunciation letter_to_sound(std::string_view word) {
  std::string letters;
  for (char c : word) {
    if (c >= 'A' && c <= 'Z') letters.push_back(static_cast<char>(c - 'A' + 'a'));
    else if (c >= 'a' && c <= 'z') letters.push_back(c);
  }
  if (letters.empty()) return {};
  return Speller(std::move(letters), name_like(word)).run();
}

}  // namespace vireth::voice

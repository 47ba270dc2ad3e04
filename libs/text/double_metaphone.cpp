// The Double Metaphone encoder: input preparation (upper case, folded accents, letters A to Z
// only) and the per-letter rules. Rules that look for a space never apply, since only letters
// are kept; a final J and the Spanish double L add nothing to the alternate key, and J starting
// JOSE anywhere sounds as H in both keys.
#include "text/double_metaphone.h"

#include <initializer_list>

#include "text/utf8_chars.h"

namespace vireth::text {

namespace {

char fold_capital(char32_t c) {
  if (c >= U'A' && c <= U'Z') return static_cast<char>(c);
  if (c >= 0xC0 && c <= 0xC5) return 'A';
  if (c == 0xC7) return 'C';
  if (c >= 0xC8 && c <= 0xCB) return 'E';
  if (c >= 0xCC && c <= 0xCF) return 'I';
  if (c == 0xD1) return 'N';
  if (c >= 0xD2 && c <= 0xD6) return 'O';
  if (c >= 0xD9 && c <= 0xDC) return 'U';
  return '\0';
}

// The letter iterator of input preparation: the kept letters A to Z.
std::string prepared_letters(std::string_view word) {
  std::string letters;
  for (char32_t c : to_scalars(uppercase_full(word))) {
    if (const char l = fold_capital(c)) letters += l;
  }
  return letters;
}

class Encoder {
 public:
  explicit Encoder(std::string letters)
      : s_(std::move(letters)), length_(static_cast<int>(s_.size())), last_(length_ - 1),
        slavo_germanic_(is_slavo_germanic()) {}

  MetaphoneKeys encode() {
    if (length_ == 0) return {};
    int current = 0;
    if (letters_at(0, 2, {"GN", "KN", "PN", "WR", "PS"})) current = 1;
    if (at(0) == 'X') {
      add_key("S");
      current = 1;
    }
    while ((primary_.size() < 4 || alternate_.size() < 4) && current < length_) current = step(current);
    if (primary_.size() > 4) primary_.resize(4);
    if (alternate_.size() > 4) alternate_.resize(4);
    return {primary_, alternate_};
  }

 private:
  char at(int p) const { return p >= 0 && p < length_ ? s_[static_cast<std::size_t>(p)] : '\0'; }

  bool is_vowel(int p) const {
    const char c = at(p);
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U' || c == 'Y';
  }

  // Do the n letters from p equal one of the strings? False when the range leaves the word.
  bool letters_at(int p, int n, std::initializer_list<std::string_view> options) const {
    if (p < 0 || p + n > length_) return false;
    const std::string_view here = std::string_view(s_).substr(static_cast<std::size_t>(p), static_cast<std::size_t>(n));
    for (std::string_view o : options)
      if (o == here) return true;
    return false;
  }

  void add_key(std::string_view both) {
    primary_ += both;
    alternate_ += both;
  }
  void add_keys(std::string_view primary, std::string_view alternate) {
    primary_ += primary;
    alternate_ += alternate;
  }

  bool is_slavo_germanic() const {
    return s_.find('W') != std::string::npos || s_.find('K') != std::string::npos ||
           s_.find("CZ") != std::string::npos || s_.find("WITZ") != std::string::npos;
  }

  bool germanic_start() const { return letters_at(0, 3, {"SCH"}); }

  // Encodes the letter at `current`; returns the position of the next letter to encode.
  int step(int current) {
    switch (at(current)) {
      case 'A': case 'E': case 'I': case 'O': case 'U': case 'Y':
        if (current == 0) add_key("A");
        return current + 1;
      case 'B':
        add_key("P");
        return current + (at(current + 1) == 'B' ? 2 : 1);
      case 'C': return step_c(current);
      case 'D':
        if (letters_at(current, 2, {"DG"})) {
          if (letters_at(current + 2, 1, {"I", "E", "Y"})) {
            add_key("J");
            return current + 3;
          }
          add_key("TK");
          return current + 2;
        }
        add_key("T");
        return current + (letters_at(current, 2, {"DT", "DD"}) ? 2 : 1);
      case 'F':
        add_key("F");
        return current + (at(current + 1) == 'F' ? 2 : 1);
      case 'G': return step_g(current);
      case 'H':
        if ((current == 0 || is_vowel(current - 1)) && is_vowel(current + 1)) {
          add_key("H");
          return current + 2;
        }
        return current + 1;
      case 'J': return step_j(current);
      case 'K':
        add_key("K");
        return current + (at(current + 1) == 'K' ? 2 : 1);
      case 'L':
        if (at(current + 1) == 'L') {
          const bool spanish =
              (current == length_ - 3 && letters_at(current - 1, 4, {"ILLO", "ILLA", "ALLE"})) ||
              ((letters_at(last_ - 1, 2, {"AS", "OS"}) || letters_at(last_, 1, {"A", "O"})) &&
               letters_at(current - 1, 4, {"ALLE"}));
          if (spanish) {
            add_keys("L", "");
            return current + 2;
          }
          add_key("L");
          return current + 2;
        }
        add_key("L");
        return current + 1;
      case 'M':
        add_key("M");
        if ((letters_at(current - 1, 3, {"UMB"}) && (current + 1 == last_ || letters_at(current + 2, 2, {"ER"}))) ||
            at(current + 1) == 'M')
          return current + 2;
        return current + 1;
      case 'N':
        add_key("N");
        return current + (at(current + 1) == 'N' ? 2 : 1);
      case 'P':
        if (at(current + 1) == 'H') {
          add_key("F");
          return current + 2;
        }
        add_key("P");
        return current + (letters_at(current + 1, 1, {"P", "B"}) ? 2 : 1);
      case 'Q':
        add_key("K");
        return current + (at(current + 1) == 'Q' ? 2 : 1);
      case 'R':
        if (current == last_ && !slavo_germanic_ && letters_at(current - 2, 2, {"IE"}) &&
            !letters_at(current - 4, 2, {"ME", "MA"}))
          add_keys("", "R");
        else
          add_key("R");
        return current + (at(current + 1) == 'R' ? 2 : 1);
      case 'S': return step_s(current);
      case 'T': return step_t(current);
      case 'V':
        add_key("F");
        return current + (at(current + 1) == 'V' ? 2 : 1);
      case 'W': return step_w(current);
      case 'X':
        if (!(current == last_ &&
              (letters_at(current - 3, 3, {"IAU", "EAU"}) || letters_at(current - 2, 2, {"AU", "OU"}))))
          add_key("KS");
        return current + (letters_at(current + 1, 1, {"C", "X"}) ? 2 : 1);
      case 'Z':
        if (at(current + 1) == 'H') {
          add_key("J");
          return current + 2;
        }
        if (letters_at(current + 1, 2, {"ZO", "ZI", "ZA"}) ||
            (slavo_germanic_ && current > 0 && at(current - 1) != 'T'))
          add_keys("S", "TS");
        else
          add_key("S");
        return current + (at(current + 1) == 'Z' ? 2 : 1);
      default:
        return current + 1;
    }
  }

  int step_c(int current) {
    // Germanic "ACH" as in "bacher", "macher", but not "bachi" or "bache".
    if (current > 1 && !is_vowel(current - 2) && letters_at(current - 1, 3, {"ACH"}) &&
        at(current + 2) != 'I' && (at(current + 2) != 'E' || letters_at(current - 2, 6, {"BACHER", "MACHER"}))) {
      add_key("K");
      return current + 2;
    }
    if (current == 0 && letters_at(current, 6, {"CAESAR"})) {
      add_key("S");
      return current + 2;
    }
    if (letters_at(current, 4, {"CHIA"})) {
      add_key("K");
      return current + 2;
    }
    if (letters_at(current, 2, {"CH"})) {
      if (current > 0 && letters_at(current, 4, {"CHAE"})) {
        add_keys("K", "X");
        return current + 2;
      }
      // Greek roots: "chemistry", "chorus", but not "chore".
      if (current == 0 &&
          (letters_at(current + 1, 5, {"HARAC", "HARIS"}) || letters_at(current + 1, 3, {"HOR", "HYM", "HIA", "HEM"})) &&
          !letters_at(0, 5, {"CHORE"})) {
        add_key("K");
        return current + 2;
      }
      if (germanic_start() || letters_at(current - 2, 6, {"ORCHES", "ARCHIT", "ORCHID"}) ||
          letters_at(current + 2, 1, {"T", "S"}) ||
          ((letters_at(current - 1, 1, {"A", "O", "U", "E"}) || current == 0) &&
           letters_at(current + 2, 1, {"L", "R", "N", "M", "B", "H", "F", "V", "W"}))) {
        add_key("K");
      } else if (current > 0) {
        if (letters_at(0, 2, {"MC"}))
          add_key("K");
        else
          add_keys("X", "K");
      } else {
        add_key("X");
      }
      return current + 2;
    }
    if (letters_at(current, 2, {"CZ"}) && !letters_at(current - 2, 4, {"WICZ"})) {
      add_keys("S", "X");
      return current + 2;
    }
    if (letters_at(current + 1, 3, {"CIA"})) {
      add_key("X");
      return current + 3;
    }
    if (letters_at(current, 2, {"CC"}) && !(current == 1 && at(0) == 'M')) {
      if (letters_at(current + 2, 1, {"I", "E", "H"}) && !letters_at(current + 2, 2, {"HU"})) {
        if ((current == 1 && at(current - 1) == 'A') || letters_at(current - 1, 5, {"UCCEE", "UCCES"}))
          add_key("KS");
        else
          add_key("X");
        return current + 3;
      }
      add_key("K");
      return current + 2;
    }
    if (letters_at(current, 2, {"CK", "CG", "CQ"})) {
      add_key("K");
      return current + 2;
    }
    if (letters_at(current, 2, {"CI", "CE", "CY"})) {
      if (letters_at(current, 3, {"CIO", "CIE", "CIA"}))
        add_keys("S", "X");
      else
        add_key("S");
      return current + 2;
    }
    add_key("K");
    if (letters_at(current + 1, 1, {"C", "K", "Q"}) && !letters_at(current + 1, 2, {"CE", "CI"})) return current + 2;
    return current + 1;
  }

  int step_g(int current) {
    if (at(current + 1) == 'H') {
      if (current > 0 && !is_vowel(current - 1)) {
        add_key("K");
        return current + 2;
      }
      if (current == 0) {
        add_key(at(current + 2) == 'I' ? "J" : "K");
        return current + 2;
      }
      // Silent as in "hugh", "bough", "broughton".
      if ((current > 1 && letters_at(current - 2, 1, {"B", "H", "D"})) ||
          (current > 2 && letters_at(current - 3, 1, {"B", "H", "D"})) ||
          (current > 3 && letters_at(current - 4, 1, {"B", "H"})))
        return current + 2;
      if (current > 2 && at(current - 1) == 'U' && letters_at(current - 3, 1, {"C", "G", "L", "R", "T"}))
        add_key("F");
      else if (current > 0 && at(current - 1) != 'I')
        add_key("K");
      return current + 2;
    }
    if (at(current + 1) == 'N') {
      if (current == 1 && is_vowel(0) && !slavo_germanic_)
        add_keys("KN", "N");
      else if (!letters_at(current + 2, 2, {"EY"}) && at(current + 1) != 'Y' && !slavo_germanic_)
        add_keys("N", "KN");
      else
        add_key("KN");
      return current + 2;
    }
    if (letters_at(current + 1, 2, {"LI"}) && !slavo_germanic_) {
      add_keys("KL", "L");
      return current + 2;
    }
    if (current == 0 && (at(current + 1) == 'Y' ||
                         letters_at(current + 1, 2, {"ES", "EP", "EB", "EL", "EY", "IB", "IL", "IN", "IE", "EI", "ER"}))) {
      add_keys("K", "J");
      return current + 2;
    }
    if ((letters_at(current + 1, 2, {"ER"}) || at(current + 1) == 'Y') &&
        !letters_at(0, 6, {"DANGER", "RANGER", "MANGER"}) && !letters_at(current - 1, 1, {"E", "I"}) &&
        !letters_at(current - 1, 3, {"RGY", "OGY"})) {
      add_keys("K", "J");
      return current + 2;
    }
    if (letters_at(current + 1, 1, {"E", "I", "Y"}) || letters_at(current - 1, 4, {"AGGI", "OGGI"})) {
      if (germanic_start() || letters_at(current + 1, 2, {"ET"}))
        add_key("K");
      else
        add_keys("J", "K");
      return current + 2;
    }
    add_key("K");
    return current + (at(current + 1) == 'G' ? 2 : 1);
  }

  int step_j(int current) {
    if (letters_at(current, 4, {"JOSE"})) {
      add_key("H");
      return current + 1;
    }
    if (current == 0) {
      add_keys("J", "A");
    } else if (is_vowel(current - 1) && !slavo_germanic_ && (at(current + 1) == 'A' || at(current + 1) == 'O')) {
      add_keys("J", "H");
    } else if (current == last_) {
      add_keys("J", "");
    } else if (!letters_at(current + 1, 1, {"L", "T", "K", "S", "N", "M", "B", "Z"}) &&
               !letters_at(current - 1, 1, {"S", "K", "L"})) {
      add_key("J");
    }
    return current + (at(current + 1) == 'J' ? 2 : 1);
  }

  int step_s(int current) {
    if (letters_at(current - 1, 3, {"ISL", "YSL"})) return current + 1;
    if (current == 0 && letters_at(current, 5, {"SUGAR"})) {
      add_keys("X", "S");
      return current + 1;
    }
    if (letters_at(current, 2, {"SH"})) {
      add_key(letters_at(current + 1, 4, {"HEIM", "HOEK", "HOLM", "HOLZ"}) ? "S" : "X");
      return current + 2;
    }
    if (letters_at(current, 3, {"SIO", "SIA"}) || letters_at(current, 4, {"SIAN"})) {
      if (!slavo_germanic_)
        add_keys("S", "X");
      else
        add_key("S");
      return current + 3;
    }
    if ((current == 0 && letters_at(current + 1, 1, {"M", "N", "L", "W"})) || letters_at(current + 1, 1, {"Z"})) {
      add_keys("S", "X");
      return current + (letters_at(current + 1, 1, {"Z"}) ? 2 : 1);
    }
    if (letters_at(current, 2, {"SC"})) {
      if (at(current + 2) == 'H') {
        if (letters_at(current + 3, 2, {"OO", "ER", "EN", "UY", "ED", "EM"})) {
          if (letters_at(current + 3, 2, {"ER", "EN"}))
            add_keys("X", "SK");
          else
            add_key("SK");
          return current + 3;
        }
        if (current == 0 && !is_vowel(3) && at(3) != 'W')
          add_keys("X", "S");
        else
          add_key("X");
        return current + 3;
      }
      add_key(letters_at(current + 2, 1, {"I", "E", "Y"}) ? "S" : "SK");
      return current + 3;
    }
    if (current == last_ && letters_at(current - 2, 2, {"AI", "OI"}))
      add_keys("", "S");
    else
      add_key("S");
    return current + (letters_at(current + 1, 1, {"S", "Z"}) ? 2 : 1);
  }

  int step_t(int current) {
    if (letters_at(current, 4, {"TION"})) {
      add_key("X");
      return current + 3;
    }
    if (letters_at(current, 3, {"TIA", "TCH"})) {
      add_key("X");
      return current + 3;
    }
    if (letters_at(current, 2, {"TH"}) || letters_at(current, 3, {"TTH"})) {
      if (letters_at(current + 2, 2, {"OM", "AM"}) || germanic_start())
        add_key("T");
      else
        add_keys("0", "T");
      return current + 2;
    }
    add_key("T");
    return current + (letters_at(current + 1, 1, {"T", "D"}) ? 2 : 1);
  }

  int step_w(int current) {
    if (letters_at(current, 2, {"WR"})) {
      add_key("R");
      return current + 2;
    }
    if (current == 0 && (is_vowel(current + 1) || letters_at(current, 2, {"WH"}))) {
      if (is_vowel(current + 1))
        add_keys("A", "F");
      else
        add_key("A");
    }
    if ((current == last_ && is_vowel(current - 1)) ||
        letters_at(current - 1, 5, {"EWSKI", "EWSKY", "OWSKI", "OWSKY"}) || germanic_start()) {
      add_keys("", "F");
      return current + 1;
    }
    if (letters_at(current, 4, {"WICZ", "WITZ"})) {
      add_keys("TS", "FX");
      return current + 4;
    }
    return current + 1;
  }

  std::string s_;
  int length_;
  int last_;
  bool slavo_germanic_;
  std::string primary_;
  std::string alternate_;
};

}  // namespace

MetaphoneKeys double_metaphone(std::string_view word) { return Encoder(prepared_letters(word)).encode(); }

}  // namespace vireth::text

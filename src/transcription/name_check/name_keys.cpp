// Name folding, letters, phonetic keys and the byte edit distance.
#include "transcription/name_check/name_keys.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

#include "text/utf8_chars.h"

namespace vireth::name_check {
namespace {

std::string_view special_letter(char32_t c) {
  switch (c) {
    case U'\u00C6': return "Ae";
    case U'\u00D0': case U'\u0110': return "D";
    case U'\u00D8': return "O";
    case U'\u00DE': return "Th";
    case U'\u00DF': return "ss";
    case U'\u00E6': return "ae";
    case U'\u00F0': case U'\u0111': return "d";
    case U'\u00F8': return "o";
    case U'\u00FE': return "th";
    case U'\u0126': return "H";
    case U'\u0127': return "h";
    case U'\u0131': return "i";
    case U'\u0141': return "L";
    case U'\u0142': return "l";
    case U'\u0152': return "Oe";
    case U'\u0153': return "oe";
    case U'\u2018': case U'\u2019': return "'";
    default: return {};
  }
}

bool is_combining_mark(UChar32 c) {
  const auto type = u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// The class a single letter adds, or 0 for none.
char letter_class(char c) {
  switch (c) {
    case 'c': case 'g': case 'k': case 'q': return 'g';
    case 's': case 'z': case 'j': case 'x': return 's';
    case 't': case 'd': return 'd';
    case 'p': case 'b': return 'b';
    case 'f': case 'v': return 'f';
    case 'l': case 'r': return 'l';
    case 'm': case 'n': return 'n';
    case 'a': case 'e': case 'i': case 'o': case 'u': return 'V';
    default: return 0;
  }
}

// The class a two-letter group adds, or 0 when the pair is no group.
char group_class(char a, char b) {
  if (a == 'c' && b == 'h') return 's';
  if (a == 'c' && b == 'k') return 'g';
  if ((a == 'g' || a == 'k') && b == 'h') return 'g';
  if (a == 'p' && b == 'h') return 'f';
  if ((a == 's' || a == 'z') && b == 'h') return 's';
  if (a == 't' && b == 'h') return 'd';
  return 0;
}

}  // namespace

std::string fold_name_text(std::string_view text) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString decomposed = u;
  if (U_SUCCESS(status)) {
    icu::UnicodeString out = nfd->normalize(u, status);
    if (U_SUCCESS(status)) decomposed = out;
  }
  std::string folded;
  folded.reserve(text.size());
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (is_combining_mark(c)) continue;
    const std::string_view replaced = special_letter(static_cast<char32_t>(c));
    if (!replaced.empty()) folded += replaced;
    else text::append_char(folded, static_cast<char32_t>(c));
  }
  return folded;
}

std::string name_letters(std::string_view text) {
  const std::string folded = fold_name_text(text);
  std::string letters;
  for (std::size_t pos = 0; pos < folded.size();) {
    const auto [ch, len] = text::decode_char(folded, pos);
    if (ch < 0xC0) {
      if (ch >= U'A' && ch <= U'Z') letters += static_cast<char>(ch - U'A' + U'a');
      else if (ch >= U'a' && ch <= U'z') letters += static_cast<char>(ch);
    } else {
      for (char c : text::lowercase_full(std::string_view(folded).substr(pos, len)))
        if (c >= 'a' && c <= 'z') letters += c;
    }
    pos += len;
  }
  return letters;
}

PhoneticKeys name_phonetic_keys(std::string_view text) {
  const std::string letters = name_letters(text);
  std::string raw;
  for (std::size_t i = 0; i < letters.size();) {
    if (i + 1 < letters.size()) {
      if (const char g = group_class(letters[i], letters[i + 1])) {
        raw += g;
        i += 2;
        continue;
      }
    }
    if (const char c = letter_class(letters[i])) raw += c;
    ++i;
  }
  PhoneticKeys keys;
  for (char c : raw) {
    if (keys.key.empty() || keys.key.back() != c) keys.key += c;
    if (c != 'V' && (keys.skeleton.empty() || keys.skeleton.back() != c)) keys.skeleton += c;
  }
  return keys;
}

std::size_t byte_edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> prev(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 0; i < a.size(); ++i) {
    row[0] = i + 1;
    for (std::size_t j = 0; j < b.size(); ++j)
      row[j + 1] = std::min({prev[j] + (a[i] == b[j] ? 0 : 1), prev[j + 1] + 1, row[j] + 1});
    std::swap(prev, row);
  }
  return prev[b.size()];
}

float phonetic_ratio(const PhoneticKeys& x, const PhoneticKeys& y) {
  const auto distance = static_cast<float>(byte_edit_distance(x.skeleton, y.skeleton) + byte_edit_distance(x.key, y.key));
  return distance / static_cast<float>(std::max({x.key.size(), y.key.size(), std::size_t{1}}));
}

float letters_ratio(std::string_view a, std::string_view b) {
  return static_cast<float>(byte_edit_distance(a, b)) / static_cast<float>(std::max({a.size(), b.size(), std::size_t{1}}));
}

}  // namespace vireth::name_check

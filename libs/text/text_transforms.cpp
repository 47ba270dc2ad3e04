// The character-level text transforms: upper, lower, title, sentence case, first capital and the
// identifier styles, each writing one output string per input char so that positions stay
// aligned with the protection mask.
#include "text/text_transforms.h"

#include "text/char_classes.h"
#include "text/html_transforms.h"
#include "text/line_transforms.h"
#include "text/utf8_chars.h"

namespace vireth::text {

namespace {

bool is_line_break(char32_t c) { return c == U'\r' || c == U'\n'; }

bool is_lower_letter(char32_t c) {
  if (c < 0x80) return c >= U'a' && c <= U'z';
  return is_lowercase(c);
}

bool is_combining_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

// Word chars: letters and numbers (see is_letter_or_number) and the combining marks.
bool is_word_char(char32_t c) { return is_letter_or_number(c) || is_combining_mark(c); }

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

std::string upper_of(char32_t c) {
  if (c < 0x80) {
    std::string s(1, static_cast<char>(c >= U'a' && c <= U'z' ? c - 32 : c));
    return s;
  }
  return uppercase_char(c);
}

std::string as_string(char32_t c) {
  std::string s;
  append_char(s, c);
  return s;
}

bool is_protected_char(std::span<const std::uint8_t> mask, std::size_t i) {
  return i < mask.size() && (mask[i] & 1) != 0;
}

// What every kind needs to know about the text: segments, words and the per-word flags.
struct Layout {
  std::vector<std::size_t> segment;       // per char
  std::vector<TransformWord> words;       // in text order
  std::vector<std::size_t> word_of;       // per char: index into words, or npos
  std::vector<bool> protected_word;       // per word
};

constexpr std::size_t kNoWord = static_cast<std::size_t>(-1);

bool is_capital_word(std::u32string_view chars, const TransformWord& w) {
  std::size_t letters = 0;
  for (std::size_t i = w.start; i < w.end; ++i) {
    const char32_t c = chars[i];
    if (is_apostrophe(c)) {
      if (letters == 0) return false;
      break;
    }
    if (!is_letter(c)) continue;
    if (is_lower_letter(c)) return false;
    ++letters;
  }
  return letters >= 2;
}

Layout layout_of(std::u32string_view chars, std::span<const std::uint8_t> mask, bool line_aware) {
  const std::size_t n = chars.size();
  Layout l;
  l.segment.resize(n);
  l.word_of.assign(n, kNoWord);
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0) {
      l.segment[0] = is_protected_char(mask, 0) ? 1 : 0;
      continue;
    }
    const bool opens = is_protected_char(mask, i) ||
                       (line_aware && is_line_break(chars[i - 1]) && !is_line_break(chars[i]));
    l.segment[i] = l.segment[i - 1] + (opens ? 1 : 0);
  }
  std::size_t i = 0;
  while (i < n) {
    if (!is_word_char(chars[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    const std::size_t seg = l.segment[i];
    ++i;
    while (i < n) {
      if (is_word_char(chars[i]) && l.segment[i] == seg) {
        ++i;
      } else if (is_apostrophe(chars[i]) && i + 1 < n && l.segment[i] == seg &&
                 l.segment[i + 1] == seg && is_word_char(chars[i + 1])) {
        i += 2;
      } else {
        break;
      }
    }
    for (std::size_t k = start; k < i; ++k) l.word_of[k] = l.words.size();
    l.words.push_back({start, i, seg});
  }
  bool any_lower = false;
  for (char32_t c : chars) {
    if (is_lower_letter(c)) {
      any_lower = true;
      break;
    }
  }
  const std::size_t w = l.words.size();
  std::vector<bool> capital(w);
  for (std::size_t k = 0; k < w; ++k) capital[k] = is_capital_word(chars, l.words[k]);
  l.protected_word.assign(w, false);
  if (any_lower) {
    for (std::size_t k = 0; k < w; ++k) {
      l.protected_word[k] =
          capital[k] && !(k > 0 && capital[k - 1]) && !(k + 1 < w && capital[k + 1]);
    }
  }
  return l;
}

bool is_stop(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'\u2026' || c == U'\u3002' ||
         c == U'\uFF01' || c == U'\uFF1F';
}

bool is_closing_mark(char32_t c) {
  return c == U'"' || c == U'\'' || c == U')' || c == U']' || c == U'\u00BB' || c == U'\u2019' ||
         c == U'\u201D';
}

void sentence_case(std::u32string_view chars, const Layout& l, bool line_aware,
                   std::vector<std::string>& out) {
  bool at_start = true;
  bool after_stop = false;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (i > 0 && l.segment[i] != l.segment[i - 1]) {
      at_start = true;
      after_stop = false;
    }
    if (line_aware && is_line_break(c)) {
      at_start = true;
      after_stop = false;
      continue;
    }
    if (is_letter_or_number(c)) {
      const std::size_t w = l.word_of[i];
      if (w != kNoWord && l.protected_word[w]) {
        at_start = false;
        after_stop = false;
        continue;
      }
      if (at_start && is_letter(c)) {
        out[i] = upper_of(c);
      } else if (w != kNoWord && l.words[w].start == i && (c == U'i' || c == U'I') &&
                 (l.words[w].end == i + 1 || (i + 1 < chars.size() && is_apostrophe(chars[i + 1])))) {
        out[i].assign(1, 'I');
      } else {
        out[i] = lowercase_in_context(chars, i);
      }
      // A word char also ends a pending stop, so the dot of "3.5" or "end.Next" never makes
      // the following word a sentence start.
      at_start = false;
      after_stop = false;
      continue;
    }
    if (is_stop(c)) {
      after_stop = true;
    } else if (c == U' ' || is_white_space(c)) {
      at_start = at_start || after_stop;
      after_stop = false;
    } else if (is_closing_mark(c) || is_combining_mark(c)) {
      // a stop followed by a closing mark still counts
    } else {
      after_stop = false;
    }
  }
}

void identifier_case(TransformKind kind, std::u32string_view chars, const Layout& l,
                     bool line_aware, std::vector<std::string>& out) {
  const std::size_t n = chars.size();
  const bool upper_first = kind == TransformKind::PascalCase || kind == TransformKind::ConstantCase;
  const bool upper_rest = kind == TransformKind::ConstantCase;
  const std::string_view separator =
      kind == TransformKind::SnakeCase || kind == TransformKind::ConstantCase ? "_"
      : kind == TransformKind::KebabCase                                      ? "-"
                                                                              : "";

  std::size_t i = 0;
  while (i < n) {
    if (line_aware && is_line_break(chars[i])) {
      ++i;
      continue;
    }
    // One run: a stretch of one segment without line breaks (when line-aware).
    std::size_t end = i + 1;
    while (end < n && l.segment[end] == l.segment[i] && !(line_aware && is_line_break(chars[end])))
      ++end;
    std::size_t p = i;
    while (p < end && is_white_space(chars[p])) ++p;
    for (std::size_t k = p; k < end; ++k) out[k].clear();

    std::vector<std::vector<std::size_t>> pieces;
    std::vector<std::size_t> piece;
    for (std::size_t k = p; k < end; ++k) {
      const char32_t c = chars[k];
      if (is_word_char(c)) {
        if (!piece.empty()) {
          const char32_t prev = chars[piece.back()];
          const bool split =
              is_upper_letter(c) &&
              (is_lower_letter(prev) || is_ascii_digit(prev) || is_numeric(prev) ||
               (is_upper_letter(prev) && k + 1 < end && is_lower_letter(chars[k + 1])));
          if (split) {
            pieces.push_back(std::move(piece));
            piece.clear();
          }
        }
        piece.push_back(k);
      } else if (is_apostrophe(c) && !piece.empty() && k + 1 < end && is_word_char(chars[k + 1])) {
        // dropped without splitting: "don't" gives "dont"
      } else if (!piece.empty()) {
        pieces.push_back(std::move(piece));
        piece.clear();
      }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));

    for (std::size_t pi = 0; pi < pieces.size(); ++pi) {
      const auto& chars_of_piece = pieces[pi];
      for (std::size_t ci = 0; ci < chars_of_piece.size(); ++ci) {
        const std::size_t k = chars_of_piece[ci];
        bool upper;
        if (ci == 0) {
          upper = upper_first || (kind == TransformKind::CamelCase && pi > 0);
        } else {
          upper = upper_rest;
        }
        out[k] = upper ? upper_of(chars[k]) : lowercase_in_context(chars, k);
        if (ci == 0 && pi > 0) out[k] = std::string(separator) + out[k];
      }
    }
    i = end;
  }
}

}  // namespace

std::string lowercase_in_context(std::u32string_view chars, std::size_t index) {
  const char32_t c = chars[index];
  if (c == U'\u03A3') {
    const bool letter_before = index > 0 && is_letter(chars[index - 1]);
    const bool letter_after = index + 1 < chars.size() && is_letter(chars[index + 1]);
    return letter_before && !letter_after ? "\u03C2" : "\u03C3";
  }
  if (c < 0xC0) return as_string(c >= U'A' && c <= U'Z' ? c + 32 : c);
  return lowercase_full(as_string(c));
}

std::vector<std::string> transform_chars(TransformKind kind, std::u32string_view chars,
                                         std::span<const std::uint8_t> mask, bool line_aware) {
  std::vector<std::string> out;
  out.reserve(chars.size());
  for (char32_t c : chars) out.push_back(as_string(c));
  switch (kind) {
    case TransformKind::Upper:
      for (std::size_t i = 0; i < chars.size(); ++i) out[i] = upper_of(chars[i]);
      break;
    case TransformKind::Lower:
      for (std::size_t i = 0; i < chars.size(); ++i) out[i] = lowercase_in_context(chars, i);
      break;
    case TransformKind::Title: {
      const Layout l = layout_of(chars, mask, line_aware);
      title_case_words(chars, l.words, l.protected_word, out);
      break;
    }
    case TransformKind::Sentence:
    case TransformKind::Uncaps:
      sentence_case(chars, layout_of(chars, mask, line_aware), line_aware, out);
      break;
    case TransformKind::CapitaliseFirst:
      for (std::size_t i = 0; i < chars.size(); ++i) {
        if (is_letter(chars[i])) {
          out[i] = upper_of(chars[i]);
          break;
        }
      }
      break;
    case TransformKind::CamelCase:
    case TransformKind::SnakeCase:
    case TransformKind::KebabCase:
    case TransformKind::PascalCase:
    case TransformKind::ConstantCase:
      identifier_case(kind, chars, layout_of(chars, mask, line_aware), line_aware, out);
      break;
    default:
      break;
  }
  return out;
}

std::string apply_text_transform(TransformKind kind, std::string_view text) {
  if (static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(TransformKind::Bullets)) {
    return apply_line_transform(kind, text);
  }
  const std::u32string chars = to_scalars(text);
  const std::vector<std::uint8_t> mask(chars.size(), 0);
  std::string result;
  result.reserve(text.size());
  for (const std::string& piece : transform_chars(kind, chars, mask, true)) result += piece;
  return result;
}

}  // namespace vireth::text

// Reading the typed text back (see read_back.h).
#include "learning/text_range/read_back.h"

#include <algorithm>

#include "common/utf16.h"

namespace vireth::text_range {

namespace {

constexpr std::size_t kAnchor = 32;

// Decodes UTF-16 leniently: an unpaired surrogate becomes U+FFFD.
std::u32string decode(std::u16string_view units) {
  std::u32string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back(0xFFFD);
    } else {
      out.push_back(u);
    }
  }
  return out;
}

std::u32string normalize_piece(std::u32string_view piece) {
  std::u32string out;
  for (char32_t c : piece) {
    switch (c) {
      case 0x2018: case 0x2019: case 0x201B: case 0x2032: out.push_back(U'\''); break;
      case 0x201C: case 0x201D: case 0x201F: case 0x2033: out.push_back(U'"'); break;
      case 0x200B: case 0x200C: case 0x200D: case 0x2060: case 0xFEFF: break;
      default: out.push_back(c);
    }
  }
  return out;
}

bool unique_in(std::u16string_view text, std::size_t at) {
  return find_occurrences(text, text.substr(at, kAnchor), 0, text.size(), 2).size() == 1;
}

bool is_caret_gap(char16_t u) {
  switch (u) {
    case u'\t': case u'\n': case u'\r': case u' ': case 0x00A0: case 0x200B: case 0x200C: case 0x200D:
    case 0x2028: case 0x2029: case 0x2060: case 0xFEFF: case 0xFFFC: return true;
    default: return false;
  }
}

std::u16string trim_end(std::u16string s) {
  const auto d = decode(s);
  std::size_t cut = s.size();
  for (auto it = d.rbegin(); it != d.rend() && is_white_space(*it); ++it) cut -= *it > 0xFFFF ? 2 : 1;
  return s.substr(0, cut);
}

std::u16string trim_start(std::u16string s) {
  std::size_t i = 0;
  while (i < s.size() && is_white_space(s[i])) ++i;
  return s.substr(i);
}

bool is_line_break(char16_t u) {
  return u == u'\n' || u == u'\r' || u == 0x000B || u == 0x000C || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// The marks word processors draw list items with; U+FFFC is the object some of them put in the
// text where the list's own label is drawn.
bool is_bullet(char32_t c) {
  switch (c) {
    case U'-': case U'*': case 0x00B7: case 0x2013: case 0x2014: case 0x2022: case 0x2023: case 0x2043: case 0x25A0:
    case 0x25A1: case 0x25AA: case 0x25AB: case 0x25BA: case 0x25C6: case 0x25C7: case 0x25CB: case 0x25CF: case 0x25E6:
    case 0xFFFC: return true;
    default: return false;
  }
}

bool ascii_digits(std::u32string_view w) {
  return !w.empty() && w.size() <= 3 && std::all_of(w.begin(), w.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

bool ends_with_list_mark(std::u32string_view w) { return w.size() >= 2 && (w.back() == U'.' || w.back() == U')'); }

// A line's marker as this application types it: a number with its period or parenthesis, or a bullet.
bool typed_marker(std::u32string_view w) {
  if (w.size() == 1) return is_bullet(w[0]) && w[0] != 0xFFFC;
  return ends_with_list_mark(w) && ascii_digits(w.substr(0, w.size() - 1));
}

// A marker as an editor shows it: also a bare number, and a letter or a roman numeral with its mark.
bool shown_marker(std::u32string_view w) {
  if (typed_marker(w) || (w.size() == 1 && is_bullet(w[0])) || ascii_digits(w)) return true;
  if (!ends_with_list_mark(w)) return false;
  const auto body = w.substr(0, w.size() - 1);
  const auto ascii_letter = [](char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); };
  if (body.size() == 1) return ascii_letter(body[0]);
  const auto roman = [&](std::u32string_view digits) {
    return std::all_of(body.begin(), body.end(), [&](char32_t c) { return digits.find(c) != std::u32string_view::npos; });
  };
  return body.size() <= 4 && (roman(U"ivxl") || roman(U"IVXL"));
}

struct ListWord {
  std::u32string word;
  bool marker = false;  // the marker a typed line begins with
};

// The typed text's words, each line's marker noted; empty when no line has one.
std::vector<ListWord> typed_list_words(std::u16string_view typed) {
  std::vector<ListWord> out;
  bool any = false;
  for (std::size_t i = 0; i <= typed.size();) {
    std::size_t j = i;
    while (j < typed.size() && !is_line_break(typed[j])) ++j;
    const auto words = words_of_utf16(typed.substr(i, j - i));
    for (std::size_t k = 0; k < words.size(); ++k) {
      const bool marker = k == 0 && words.size() >= 2 && typed_marker(words[0]);
      any = any || marker;
      out.push_back({words[k], marker});
    }
    i = j + 1;
  }
  if (!any) out.clear();
  return out;
}

struct LineToken {
  std::size_t start, end;
  std::u32string word;
  bool line_start;  // nothing but white space between the last line break (or the text's start) and it
};

std::vector<LineToken> line_tokens(std::u16string_view text) {
  std::vector<LineToken> out;
  bool broke = true;
  for (std::size_t i = 0; i < text.size();) {
    if (is_white_space(text[i])) {
      broke = broke || is_line_break(text[i]);
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && !is_white_space(text[j])) ++j;
    auto w = words_of_utf16(text.substr(i, j - i));
    if (!w.empty()) {
      out.push_back({i, j, std::move(w.front()), broke});
      broke = false;
    }
    i = j;
  }
  return out;
}

TypedTextRange finish(FocusedField& field, const CaretText& read, std::size_t s, std::size_t t) {
  auto w = anchor_window(read.text, s, t, read.reaches_start, read.reaches_end);
  return TypedTextRange{std::move(w.window), w.typed_start, w.typed_end, w.reaches_start, w.reaches_end,
                        std::move(field.app_title), std::move(field.bundle_id), std::move(field.element)};
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::vector<std::u32string> normalized_words(std::u32string_view text) {
  std::vector<std::u32string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_white_space(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !is_white_space(text[j])) ++j;
    if (j > i) {
      auto w = normalize_piece(text.substr(i, j - i));
      if (!w.empty()) out.push_back(std::move(w));
    }
    i = j;
  }
  return out;
}

std::vector<std::u32string> words_of_utf16(std::u16string_view units) { return normalized_words(decode(units)); }

bool same_words(std::u16string_view a, std::u16string_view b) { return words_of_utf16(a) == words_of_utf16(b); }

std::optional<std::size_t> list_form_start(std::u16string_view text, std::size_t end, std::u16string_view typed) {
  const auto words = typed_list_words(typed);
  if (words.empty() || end > text.size()) return std::nullopt;
  const auto tokens = line_tokens(text.substr(0, end));
  if (tokens.empty() || tokens.back().end != end) return std::nullopt;
  // From the last word back: each word as typed, except that a line's marker may be missing (the
  // item's first word then begins a line of its own) or be another marker at the line's start.
  std::size_t left = tokens.size();  // tokens[left, …) are taken
  for (std::size_t i = words.size(); i-- > 0;) {
    const auto& w = words[i];
    if (w.marker && left < tokens.size() && tokens[left].line_start) continue;
    if (left == 0) return std::nullopt;
    const auto& t = tokens[left - 1];
    const bool taken = w.marker ? t.line_start && (t.word == w.word || shown_marker(t.word)) : t.word == w.word;
    if (!taken) return std::nullopt;
    --left;
  }
  return tokens[left].start;
}

bool same_words_or_list_form(std::u16string_view shown, std::u16string_view typed) {
  if (same_words(shown, typed)) return true;
  const auto trimmed = trim_end(std::u16string(shown));
  const auto start = list_form_start(trimmed, trimmed.size(), typed);
  return start && words_of_utf16(std::u16string_view(trimmed).substr(0, *start)).empty();
}

std::vector<std::size_t> find_occurrences(std::u16string_view text, std::u16string_view needle, std::size_t from,
                                          std::size_t to, std::size_t limit) {
  std::vector<std::size_t> out;
  const std::size_t end = std::min(text.size(), to);
  if (needle.empty() || from > end || limit == 0) return out;
  const auto hay = text.substr(0, end);
  for (auto p = hay.find(needle, from); p != std::u16string_view::npos && out.size() < limit; p = hay.find(needle, p + 1)) {
    out.push_back(p);
  }
  return out;
}

AnchoredWindow anchor_window(std::u16string_view text, std::size_t start, std::size_t end, bool reaches_start,
                             bool reaches_end) {
  const std::size_t len = text.size();
  end = std::min(end, len);
  start = std::min(start, end);
  std::size_t d = 0;
  if (start > 400) {
    const std::size_t lowest = start > 2000 ? start - 2000 : 0;
    std::optional<std::size_t> taken;
    for (std::size_t c = start - 400;; c = c >= lowest + 16 ? c - 16 : lowest) {
      if (c + kAnchor <= len && unique_in(text, c)) {
        taken = c;
        break;
      }
      if (c == lowest) break;
    }
    d = taken ? *taken : (start <= 2000 && reaches_start ? 0 : start - 400);
  }
  std::optional<std::size_t> right;
  const std::size_t last = std::min(len, end + 2000);
  for (std::size_t e = std::min(len, end + 400); e <= last; e += 16) {
    if (e >= end + kAnchor && unique_in(text, e - kAnchor)) {
      right = e;
      break;
    }
  }
  const std::size_t e = right ? *right : (len - end <= 2000 && reaches_end ? len : std::min(len, end + 400));
  return AnchoredWindow{std::u16string(text.substr(d, e - d)), start - d, end - d, d == 0 && reaches_start,
                        e == len && reaches_end};
}

ReadBack read_back_typed_text(platform::Desktop& desktop, runtime::Clock& clock, std::u16string_view typed) {
  auto focused = read_focused_field(desktop);
  if (auto* outcome = std::get_if<std::string>(&focused)) return *outcome;
  auto& field = std::get<FocusedField>(focused);
  const std::size_t n = typed.size();
  const auto read = timed_read_near_caret(*field.element, n + 2004, 2000, clock);
  if (!read) return std::string("unreadable");
  const std::u16string_view text = read->text;
  const std::size_t e = std::min(read->caret + read->selection_len, text.size());
  const std::u16string base(typed);
  const std::u16string forms[] = {base, base + u" ", trim_end(base), trim_start(base), trim_start(trim_end(base))};
  for (const auto& form : forms) {
    const std::size_t m = form.size();
    if (m >= 1 && m <= e && same_words(text.substr(e - m, m), form)) return finish(field, *read, e - m, e);
  }
  std::size_t gap = 0;
  while (gap < 3 && gap < e && is_caret_gap(text[e - 1 - gap])) ++gap;
  const auto& trimmed = forms[2];
  const std::size_t m = trimmed.size();
  for (std::size_t j = 1; j <= gap; ++j) {
    if (m <= e - j && same_words(text.substr(e - j - m, m), trimmed)) return finish(field, *read, e - j - m, e - j);
  }
  // A pasted list that the editor shows as its own list.
  for (std::size_t j = 0; j <= gap; ++j) {
    if (const auto s = list_form_start(text, e - j, forms[4])) return finish(field, *read, *s, e - j);
  }
  return std::string("range_mismatch");
}

ReadBack read_back_fuzzy(platform::Desktop& desktop, runtime::Clock& clock, std::u16string_view typed) {
  auto focused = read_focused_field(desktop);
  if (auto* outcome = std::get_if<std::string>(&focused)) return *outcome;
  auto& field = std::get<FocusedField>(focused);
  const auto words = words_of_utf16(typed);
  if (words.size() < 3) return std::string("too_short");
  const std::size_t n = typed.size();
  const auto read = timed_read_near_caret(*field.element, n + 2000, n + 2000, clock);
  if (!read) return std::string("unreadable");
  const std::u16string_view text = read->text;
  struct Token {
    std::size_t start, end;
    std::u32string word;
  };
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < text.size();) {
    if (is_white_space(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && !is_white_space(text[j])) ++j;  // surrogate units count as non-space
    auto w = words_of_utf16(text.substr(i, j - i));
    if (!w.empty()) tokens.push_back({i, j, std::move(w.front())});
    i = j;
  }
  const std::size_t caret = read->caret;
  std::optional<std::size_t> best;
  std::size_t best_k = 0;
  bool ambiguous = false;
  for (std::size_t l = 0; l + words.size() <= tokens.size(); ++l) {
    std::size_t k = 0;
    for (std::size_t q = 0; q < words.size(); ++q) k += tokens[l + q].word != words[q];
    if (tokens[l].start > caret || k > 2 || words.size() - k < 2 || tokens[l + words.size() - 1].end + 3 < caret) continue;
    if (!best || k < best_k) {
      best = l;
      best_k = k;
      ambiguous = false;
    } else if (k == best_k) {
      ambiguous = true;
    }
  }
  if (!best || ambiguous) return std::string("range_mismatch");
  return finish(field, *read, tokens[*best].start, tokens[*best + words.size() - 1].end);
}

bool typed_text_readable(platform::Desktop& desktop, runtime::Clock& clock, std::u16string_view typed) {
  return std::holds_alternative<TypedTextRange>(read_back_typed_text(desktop, clock, typed)) ||
         std::holds_alternative<TypedTextRange>(read_back_fuzzy(desktop, clock, typed));
}

std::optional<std::uint64_t> field_fingerprint(platform::Desktop& desktop, runtime::Clock& clock) {
  auto focused = read_focused_field(desktop);
  auto* field = std::get_if<FocusedField>(&focused);
  if (!field) return std::nullopt;
  const auto read = timed_read_near_caret(*field->element, 600, 600, clock);
  if (!read) return std::nullopt;
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over the length, the units, the caret and the selection
  auto mix = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ULL;
    }
  };
  mix(read->text.size(), 8);
  for (char16_t u : read->text) mix(u, 2);
  mix(read->caret, 8);
  mix(read->selection_len, 8);
  return h;
}

}  // namespace vireth::text_range

// Reading text preparation: plain lines, the reading pieces and the English test
// (see reading_text.h).
#include "audio/voice/text/reading_text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "audio/voice/text/reading_tables.h"
#include "text/char_classes.h"
#include "text/utf8_chars.h"

namespace vireth::voice {
namespace {

using text::is_white_space;

// The lines of a text split at line feeds, each without a carriage return just before its feed.
std::vector<std::string_view> reading_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (last) break;
    start = end + 1;
  }
  return lines;
}

std::u32string_view trim32(std::u32string_view s) {
  while (!s.empty() && is_white_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_white_space(s.back())) s.remove_suffix(1);
  return s;
}

std::u32string_view trim32_start(std::u32string_view s) {
  while (!s.empty() && is_white_space(s.front())) s.remove_prefix(1);
  return s;
}

// Strips the block-quote, list and numbered-list marks at the start of a trimmed line.
std::string_view strip_line_marks(std::string_view line) {
  while (line.starts_with('#')) line.remove_prefix(1);
  line = text::trim_white_space_start(line);
  if (line.starts_with("> ")) line.remove_prefix(2);
  for (std::string_view mark : {"- ", "* ", "+ ", "\u2022 ", "\u2013 "}) {
    if (line.starts_with(mark)) {
      line.remove_prefix(mark.size());
      break;
    }
  }
  std::size_t digits = 0;
  while (digits < line.size() && digits < 4 && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits >= 1 && digits <= 3 && digits + 1 < line.size() && (line[digits] == '.' || line[digits] == ')') &&
      line[digits + 1] == ' ') {
    line = text::trim_white_space_start(line.substr(digits + 2));
  }
  return line;
}

bool is_rule_line(std::string_view line) {
  return line.find_first_not_of(" *-:=_|") == std::string_view::npos;
}

// Where the link that opens with "[" at `open` ends: the position of its ")" and of its "]", or
// none when the pattern is incomplete.
struct LinkSpan {
  std::size_t close_bracket;
  std::size_t close_paren;
};
std::optional<LinkSpan> link_at(std::u32string_view line, std::size_t open) {
  const std::size_t bracket = line.find(U']', open + 1);
  if (bracket == std::u32string_view::npos || bracket + 1 >= line.size() || line[bracket + 1] != U'(')
    return std::nullopt;
  const std::size_t paren = line.find(U')', bracket + 2);
  if (paren == std::u32string_view::npos) return std::nullopt;
  return LinkSpan{bracket, paren};
}

// Links, inline code and emphasis marks of one line.
std::u32string clean_line_marks(std::u32string_view line) {
  std::u32string out;
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = line[i];
    if (c == U'!' && i + 1 < n && line[i + 1] == U'[' && link_at(line, i + 1)) {
      ++i;  // an image: the link that follows gives its text
      continue;
    }
    if (c == U'[') {
      if (const auto link = link_at(line, i)) {
        out.append(line.substr(i + 1, link->close_bracket - i - 1));
        i = link->close_paren + 1;
        continue;
      }
      out.push_back(c);
    } else if (c == U'`') {
    } else if ((c == U'*' || c == U'_' || c == U'~') && i + 1 < n && line[i + 1] == c) {
      i += 2;
      continue;
    } else if (c == U'*' || c == U'_') {
      if (i > 0 && i + 1 < n && text::is_alphanumeric(line[i - 1]) && text::is_alphanumeric(line[i + 1]))
        out.push_back(c);
    } else {
      out.push_back(c);
    }
    ++i;
  }
  return out;
}

// A URL read as its host (lower case, without "www."), keeping a final sentence mark once.
std::string url_as_host(std::string_view part, std::size_t scheme) {
  std::string_view rest = part.substr(scheme);
  const std::size_t end = rest.find_first_of("/?#");
  std::string host(rest.substr(0, end));
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (host.size() > 3 && host.starts_with("www.")) host.erase(0, 4);
  const char last = part.back();
  if (std::string_view(".,;:!?").find(last) != std::string_view::npos && !host.ends_with(last)) host.push_back(last);
  return host;
}

std::string replace_urls(std::string_view line) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find(' ', start);
    const std::string_view part = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (text::ascii_istarts_with(part, "https://"))
      out += url_as_host(part, 8);
    else if (text::ascii_istarts_with(part, "http://"))
      out += url_as_host(part, 7);
    else
      out += part;
    if (end == std::string_view::npos) break;
    out.push_back(' ');
    start = end + 1;
  }
  return out;
}

// The last character boundary at or before byte `limit`.
std::size_t boundary_at_or_before(std::string_view s, std::size_t limit) {
  if (limit >= s.size()) return s.size();
  while (limit > 0 && (static_cast<unsigned char>(s[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}

bool has_letter_or_digit(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return text::is_alphanumeric(c); });
}

bool is_sentence_end(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'\u2026' || c == U'\u3002' || c == U'\uFF01' ||
         c == U'\uFF1F';
}

bool is_closing_mark(char32_t c) {
  return c == U'!' || c == U'"' || c == U'\'' || c == U')' || c == U'.' || c == U'?' || c == U']' ||
         c == U'\u201D' || c == U'\u2019';
}

// Whether the word before the full stop at `stop` (back to the sentence start, white space or "(")
// is an initial or a listed abbreviation.
bool abbreviation_before(std::u32string_view line, std::size_t sentence_start, std::size_t stop) {
  std::size_t from = stop;
  while (from > sentence_start && !is_white_space(line[from - 1]) && line[from - 1] != U'(') --from;
  const std::u32string_view word = line.substr(from, stop - from);
  if (word.empty()) return false;
  if (word.size() == 1 && text::is_letter(word[0])) return true;
  const std::string lower = text::lowercase_full(text::from_scalars(word));
  return std::find(READING_ABBREVIATIONS.begin(), READING_ABBREVIATIONS.end(), lower) != READING_ABBREVIATIONS.end();
}

bool in_ranges(char32_t c, std::span<const CodeRange> ranges) {
  return std::any_of(ranges.begin(), ranges.end(), [c](const CodeRange& r) { return c >= r.first && c <= r.last; });
}

bool is_latin_letter(char32_t c) {
  if (c < 0x80) return text::is_letter(c);
  if (c == U'\u00AA' || c == U'\u00BA') return true;
  return in_ranges(c, LATIN_LETTER_RANGES) && text::is_alphabetic(c);
}

// A letter at U+00AA or above (accented or of another script).
bool is_wide_letter(char32_t c) { return c >= 0xAA && text::is_alphabetic(c); }

bool is_english_word(std::string_view w) {
  return std::find(ENGLISH_WORDS.begin(), ENGLISH_WORDS.end(), w) != ENGLISH_WORDS.end();
}

bool is_foreign_word(std::string_view w) {
  return std::any_of(FOREIGN_WORDS.begin(), FOREIGN_WORDS.end(), [w](const ForeignWordList& list) {
    return std::find(list.words.begin(), list.words.end(), w) != list.words.end();
  });
}

bool is_word_char(char32_t c) { return text::is_letter(c) || c == U'\'' || c == U'\u2019'; }

}  // namespace

std::string prepare_reading_text(std::string_view input) {
  std::string result;
  bool in_code = false;
  for (std::string_view raw : reading_lines(input)) {
    std::string_view line = text::trim_white_space(raw);
    if (line.size() >= 3 && (line.starts_with("```") || line.starts_with("~~~"))) {
      in_code = !in_code;
      continue;
    }
    if (in_code) continue;
    line = strip_line_marks(line);
    if (line.empty() || is_rule_line(line)) continue;
    std::string cleaned = replace_urls(text::from_scalars(clean_line_marks(text::to_scalars(line))));
    std::string with_cells;
    for (char c : cleaned) {
      if (c == '|')
        with_cells += ", ";
      else
        with_cells.push_back(c);
    }
    result += text::trim_white_space(with_cells);
    const bool full = result.size() > kCleanedTextBytes - 2;
    result.push_back('\n');
    if (full) break;
  }
  std::string trimmed(text::trim_white_space(result));
  trimmed.resize(boundary_at_or_before(trimmed, kCleanedTextBytes));
  return trimmed;
}

void push_reading_piece(std::vector<std::string>& pieces, std::string_view sentence) {
  std::u32string_view rest_view;
  const std::u32string chars = text::to_scalars(sentence);
  if (!has_letter_or_digit(chars)) return;
  if (chars.size() <= kReadingPieceChars) {
    pieces.emplace_back(sentence);
    return;
  }
  rest_view = chars;
  while (rest_view.size() > kReadingPieceChars) {
    const std::u32string_view window = rest_view.substr(0, kReadingPieceChars);
    std::size_t cut = 0;
    if (const std::size_t at = window.rfind(U"; "); at != std::u32string_view::npos)
      cut = at + 1;
    else if (const std::size_t comma = window.rfind(U", "); comma != std::u32string_view::npos)
      cut = comma + 1;
    else if (const std::size_t space = window.rfind(U' '); space != std::u32string_view::npos)
      cut = space + 1;
    else
      cut = kReadingPieceChars;
    const std::u32string_view head = trim32(rest_view.substr(0, cut));
    if (!head.empty()) pieces.push_back(text::from_scalars(head));
    rest_view = trim32_start(rest_view.substr(cut));
  }
  const std::u32string_view tail = trim32(rest_view);
  if (!tail.empty()) pieces.push_back(text::from_scalars(tail));
}

std::vector<std::string> split_reading_pieces(std::string_view cleaned) {
  std::vector<std::string> pieces;
  for (std::string_view raw : reading_lines(cleaned)) {
    const std::u32string chars = text::to_scalars(text::trim_white_space(raw));
    const std::u32string_view line = chars;
    if (line.empty()) continue;
    const std::size_t n = line.size();
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < n) {
      const char32_t c = line[i];
      if (!is_sentence_end(c)) {
        ++i;
        continue;
      }
      std::size_t k = i + 1;
      while (k < n && is_closing_mark(line[k])) ++k;
      if (k == n) break;
      const bool wide_stop = c == U'\u3002' || c == U'\uFF01' || c == U'\uFF1F';
      if (!wide_stop && (!is_white_space(line[k]) || (c == U'.' && abbreviation_before(line, start, i)))) {
        ++i;
        continue;
      }
      push_reading_piece(pieces, text::from_scalars(trim32(line.substr(start, k - start))));
      start = k;
      i = k;
    }
    const std::u32string_view rest = trim32(line.substr(start));
    if (!rest.empty()) push_reading_piece(pieces, text::from_scalars(rest));
  }
  return pieces;
}

bool text_is_english(std::string_view cleaned) {
  const std::u32string chars = text::to_scalars(cleaned);
  // Script pass.
  std::size_t latin = 0;
  std::size_t other = 0;
  const std::size_t scan = std::min<std::size_t>(chars.size(), 20'000);
  for (std::size_t i = 0; i < scan; ++i) {
    const char32_t c = chars[i];
    if (is_latin_letter(c))
      ++latin;
    else if (is_wide_letter(c))
      other += in_ranges(c, HEAVY_SCRIPT_RANGES) ? 3 : 1;
  }
  if (other > 0 && latin <= other) return false;
  // Word pass.
  std::size_t english = 0;
  std::size_t foreign = 0;
  std::size_t hits = 0;
  std::size_t words = 0;
  std::size_t i = 0;
  const std::u32string_view all = chars;
  while (i < all.size() && words < 2'000) {
    if (!is_word_char(all[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < all.size() && is_word_char(all[j])) ++j;
    std::u32string_view word = all.substr(i, j - i);
    i = j;
    while (!word.empty() && (word.front() == U'\'' || word.front() == U'\u2019')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == U'\'' || word.back() == U'\u2019')) word.remove_suffix(1);
    if (word.empty()) continue;
    bool accented = false;
    bool foreign_script = false;
    for (char32_t c : word) {
      if (is_wide_letter(c)) {
        accented = true;
        if (!is_latin_letter(c)) foreign_script = true;
      }
    }
    if (foreign_script) continue;
    ++words;
    std::u32string straight(word);
    std::replace(straight.begin(), straight.end(), U'\u2019', U'\'');
    const std::string lower = text::lowercase_full(text::from_scalars(straight));
    const bool in_english = is_english_word(lower);
    const bool in_foreign = is_foreign_word(lower);
    if (in_english && !in_foreign && !accented) ++english;
    if (in_foreign && !in_english) {
      ++foreign;
      ++hits;
    }
    if (!in_english && !in_foreign && accented) ++foreign;
  }
  return !(foreign >= english && english + foreign > 0 && !(hits == 0 && english > 0));
}

}  // namespace vireth::voice

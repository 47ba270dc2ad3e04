// Line and list transforms: the text is split into lines (one trailing CR removed from each),
// transformed by kind, and joined again with the text's own separator.
#include "text/line_transforms.h"

#include <algorithm>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unordered_set>

#include "text/text_edits.h"
#include "text/utf8_chars.h"

namespace vireth::text {

namespace {

std::string_view leading_white_space(std::string_view s) {
  return s.substr(0, s.size() - trim_white_space_start(s).size());
}

// Lower case, canonically decomposed, combining diacritics U+0300 to U+036F removed.
std::string sort_key(std::string_view content) {
  const std::string lowered = lowercase_full(content);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  std::string key;
  if (U_FAILURE(status)) return lowered;
  const icu::UnicodeString decomposed = nfd->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(lowered.data(), static_cast<int32_t>(lowered.size()))),
      status);
  if (U_FAILURE(status)) return lowered;
  std::string utf8;
  decomposed.toUTF8String(utf8);
  for (char32_t c : to_scalars(utf8)) {
    if (c < 0x0300 || c > 0x036F) append_char(key, c);
  }
  return key;
}

std::vector<std::string> bulleted(std::vector<std::string> lines) {
  for (std::string& line : lines) line = prefix_line(line, "- ");
  return lines;
}

std::vector<std::string> numbered(std::vector<std::string> lines) {
  std::size_t counter = 0;
  for (std::string& line : lines) {
    if (is_blank(line)) continue;
    line = prefix_line(line, std::to_string(++counter) + ". ");
  }
  return lines;
}

std::vector<std::string> sorted(const std::vector<std::string>& lines) {
  std::vector<SortItem> items = line_sort_keys(lines);
  std::stable_sort(items.begin(), items.end(),
                   [](const SortItem& a, const SortItem& b) { return a.key < b.key; });
  std::vector<std::string> out;
  out.reserve(items.size());
  for (SortItem& item : items) out.push_back(std::move(item.line));
  return renumber_lines(std::move(out));
}

std::vector<std::string> deduplicated(const std::vector<std::string>& lines) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (is_blank(line) || seen.insert(line).second) out.push_back(line);
  }
  return out;
}

std::string tidied(std::string_view line) {
  const std::string_view core = trim_white_space(line);
  std::string out;
  bool in_run = false;
  for (char c : core) {
    if (c == ' ' || c == '\t') {
      if (!in_run) out += ' ';
      in_run = true;
    } else {
      out += c;
      in_run = false;
    }
  }
  return out;
}

std::vector<std::string> transformed(TransformKind kind, std::vector<std::string> lines) {
  switch (kind) {
    case TransformKind::Bullets: return bulleted(std::move(lines));
    case TransformKind::Numbered: return numbered(std::move(lines));
    case TransformKind::SortLines: return sorted(lines);
    case TransformKind::ReverseLines:
      std::reverse(lines.begin(), lines.end());
      return renumber_lines(std::move(lines));
    case TransformKind::DedupeLines: return deduplicated(lines);
    case TransformKind::RemoveBlankLines:
      std::erase_if(lines, [](const std::string& l) { return is_blank(l); });
      return lines;
    default:
      for (std::string& line : lines) line = tidied(line);
      return lines;
  }
}

// A one-line text of several sentences becomes one line per sentence (bullets and numbering).
std::string one_line_per_sentence(std::string_view text) {
  std::size_t body_end = text.size();
  while (body_end > 0 && (text[body_end - 1] == '\r' || text[body_end - 1] == '\n')) --body_end;
  const std::string_view body = text.substr(0, body_end);
  if (is_blank(body) || body.find('\n') != std::string_view::npos) return std::string(text);
  const std::vector<CharRange> spans = sentence_spans(body);
  if (spans.size() < 2) return std::string(text);
  const std::string_view separator = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  const std::u32string chars = to_scalars(body);
  std::string out;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    if (k > 0) out += separator;
    out += from_scalars(std::u32string_view(chars).substr(spans[k].start, spans[k].end - spans[k].start));
  }
  out += text.substr(body_end);
  return out;
}

}  // namespace

ListMarker parse_list_marker(std::string_view line) {
  ListMarker m;
  m.indent = leading_white_space(line);
  const std::string_view rest = line.substr(m.indent.size());
  m.content = rest;
  if (rest.empty()) return m;
  auto spaced = [&](std::size_t at) { return at < rest.size() && (rest[at] == ' ' || rest[at] == '\t'); };
  if ((rest[0] == '*' || rest[0] == '-') && spaced(1)) {
    m.content = trim_white_space_start(rest.substr(1));
    return m;
  }
  if (rest.starts_with("\u2022") && spaced(3)) {
    m.content = trim_white_space_start(rest.substr(3));
    return m;
  }
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 4 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits >= 1 && digits <= 3 && digits < rest.size() && (rest[digits] == '.' || rest[digits] == ')') &&
      spaced(digits + 1)) {
    m.content = trim_white_space_start(rest.substr(digits + 1));
    m.numbered = true;
  }
  return m;
}

std::string prefix_line(std::string_view line, std::string_view marker) {
  if (is_blank(line)) return std::string(line);
  const ListMarker m = parse_list_marker(line);
  std::string out(m.indent);
  out += marker;
  out += m.content;
  return out;
}

std::vector<SortItem> line_sort_keys(std::span<const std::string> lines) {
  std::vector<SortItem> items;
  for (const std::string& line : lines) {
    if (is_blank(line)) continue;
    items.push_back({sort_key(parse_list_marker(line).content), line});
  }
  return items;
}

std::vector<std::string> renumber_lines(std::vector<std::string> lines) {
  bool any = false;
  for (const std::string& line : lines) {
    if (is_blank(line)) continue;
    if (!parse_list_marker(line).numbered) return lines;
    any = true;
  }
  if (!any) return lines;
  return numbered(std::move(lines));
}

std::string apply_line_transform(TransformKind kind, std::string_view input) {
  std::string text(input);
  if (kind == TransformKind::Bullets || kind == TransformKind::Numbered) text = one_line_per_sentence(input);
  const std::string separator = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string_view rest = text;
  bool trailing = false;
  if (rest.ends_with("\r\n")) {
    rest.remove_suffix(2);
    trailing = true;
  } else if (rest.ends_with('\n')) {
    rest.remove_suffix(1);
    trailing = true;
  }
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (true) {
    const std::size_t lf = rest.find('\n', from);
    std::string_view piece = rest.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    lines.emplace_back(piece);
    if (lf == std::string_view::npos) break;
    from = lf + 1;
  }
  lines = transformed(kind, std::move(lines));
  if (lines.empty() || (lines.size() == 1 && lines[0].empty() && !trailing)) return std::string();
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += separator;
    out += lines[k];
  }
  if (trailing) out += separator;
  return out;
}

}  // namespace vireth::text

// Reading format marks (HTML tags, entities, escapes, Markdown emphasis) into segments, and the
// chat mark of one format.
#include "text/format_marks.h"

#include <algorithm>
#include <array>

#include "text/ascii_chars.h"
#include "text/text_edges.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

using Type = FormatSegment::Type;

struct EntityMark {
  std::string_view entity;
  char decoded;
};

constexpr std::array<EntityMark, 7> kEntities = {{{"&amp;", '&'},
                                                  {"&lt;", '<'},
                                                  {"&gt;", '>'},
                                                  {"&quot;", '"'},
                                                  {"&#39;", '\''},
                                                  {"&apos;", '\''},
                                                  {"&nbsp;", ' '}}};

enum class TagEffect : std::uint8_t { Format, Break, BreakWhenClosing, Nothing };

struct KnownTag {
  std::string_view name;
  TagEffect effect;
  FormatKind kind;
};

constexpr std::array<KnownTag, 34> kKnownTags = {{
    {"b", TagEffect::Format, FormatKind::Bold},
    {"strong", TagEffect::Format, FormatKind::Bold},
    {"i", TagEffect::Format, FormatKind::Italic},
    {"em", TagEffect::Format, FormatKind::Italic},
    {"u", TagEffect::Format, FormatKind::Underline},
    {"ins", TagEffect::Format, FormatKind::Underline},
    {"s", TagEffect::Format, FormatKind::Strikethrough},
    {"del", TagEffect::Format, FormatKind::Strikethrough},
    {"strike", TagEffect::Format, FormatKind::Strikethrough},
    {"br", TagEffect::Break, FormatKind::Bold},
    {"p", TagEffect::BreakWhenClosing, FormatKind::Bold},
    {"div", TagEffect::BreakWhenClosing, FormatKind::Bold},
    {"li", TagEffect::BreakWhenClosing, FormatKind::Bold},
    {"h1", TagEffect::BreakWhenClosing, FormatKind::Bold},
    {"h2", TagEffect::BreakWhenClosing, FormatKind::Bold},
    {"h3", TagEffect::BreakWhenClosing, FormatKind::Bold},
    {"h4", TagEffect::BreakWhenClosing, FormatKind::Bold},
    {"h5", TagEffect::BreakWhenClosing, FormatKind::Bold},
    {"h6", TagEffect::BreakWhenClosing, FormatKind::Bold},
    {"a", TagEffect::Nothing, FormatKind::Bold},
    {"big", TagEffect::Nothing, FormatKind::Bold},
    {"blockquote", TagEffect::Nothing, FormatKind::Bold},
    {"code", TagEffect::Nothing, FormatKind::Bold},
    {"font", TagEffect::Nothing, FormatKind::Bold},
    {"hr", TagEffect::Nothing, FormatKind::Bold},
    {"mark", TagEffect::Nothing, FormatKind::Bold},
    {"ol", TagEffect::Nothing, FormatKind::Bold},
    {"pre", TagEffect::Nothing, FormatKind::Bold},
    {"small", TagEffect::Nothing, FormatKind::Bold},
    {"span", TagEffect::Nothing, FormatKind::Bold},
    {"sub", TagEffect::Nothing, FormatKind::Bold},
    {"sup", TagEffect::Nothing, FormatKind::Bold},
    {"tt", TagEffect::Nothing, FormatKind::Bold},
    {"ul", TagEffect::Nothing, FormatKind::Bold},
}};

struct Delimiter {
  std::u32string_view marks;
  FormatKind kind;
};

constexpr std::array<Delimiter, 5> kDelimiters = {{{U"**", FormatKind::Bold},
                                                   {U"__", FormatKind::Bold},
                                                   {U"~~", FormatKind::Strikethrough},
                                                   {U"*", FormatKind::Italic},
                                                   {U"_", FormatKind::Italic}}};

struct TagRead {
  std::size_t length;
  bool closing;
  const KnownTag* tag;
};

// A known tag at `pos` (a less-than sign) that the source does not hold, or none.
std::optional<TagRead> read_tag(std::string_view text, std::size_t pos,
                                std::string_view lower_source) {
  std::size_t i = pos + 1;
  const bool closing = i < text.size() && text[i] == '/';
  if (closing) ++i;
  const std::size_t name_start = i;
  if (i >= text.size() || !is_ascii_letter(text[i])) return std::nullopt;
  while (i < text.size() && is_ascii_alnum(text[i])) ++i;
  const std::string name = ascii_lower(text.substr(name_start, i - name_start));
  const auto known = std::find_if(kKnownTags.begin(), kKnownTags.end(),
                                  [&name](const KnownTag& t) { return t.name == name; });
  if (known == kKnownTags.end() || i >= text.size()) return std::nullopt;
  std::size_t end = 0;
  if (text[i] == '>') {
    end = i + 1;
  } else if (text.substr(i).starts_with("/>")) {
    end = i + 2;
  } else if (is_white_space(decode_char(text, i).ch)) {
    const std::size_t gt = text.find('>', i);
    if (gt == std::string_view::npos) return std::nullopt;
    if (text.substr(i, gt - i).find('<') != std::string_view::npos) return std::nullopt;
    end = gt + 1;
  } else {
    return std::nullopt;
  }
  if (lower_source.contains(ascii_lower(text.substr(pos, end - pos)))) return std::nullopt;
  return TagRead{end - pos, closing, &*known};
}

bool is_delimiter_char(char32_t c, const Delimiter& d) { return c == d.marks[0]; }

// The end of the closing delimiter's search: the first candidate position, or none.
std::optional<std::size_t> closing_at(std::u32string_view c, std::size_t from,
                                      const Delimiter& d) {
  const std::size_t len = d.marks.size();
  for (std::size_t h = from; h + len <= c.size(); ++h) {
    if (c.substr(h, len) != d.marks) continue;
    if (is_white_space(c[h - 1]) || is_delimiter_char(c[h - 1], d)) continue;
    const std::size_t after = h + len;
    if (after < c.size() && (is_alphanumeric(c[after]) || is_delimiter_char(c[after], d))) continue;
    return h;
  }
  return std::nullopt;
}

void append_text(std::vector<FormatSegment>& out, std::string text) {
  if (!text.empty()) out.push_back({Type::Text, FormatKind::Bold, std::move(text)});
}

}  // namespace

std::vector<FormatSegment> tokenize_html_marks(std::string_view text, std::string_view source) {
  const std::string lower_source = ascii_lower(source);
  std::vector<FormatSegment> out;
  std::string buffer;
  auto flush = [&] {
    append_text(out, std::move(buffer));
    buffer.clear();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '&') {
      const auto entity = std::find_if(kEntities.begin(), kEntities.end(), [&](const EntityMark& e) {
        return text.substr(pos).starts_with(e.entity) && !source.contains(e.entity);
      });
      if (entity != kEntities.end()) {
        buffer += entity->decoded;
        pos += entity->entity.size();
        continue;
      }
    } else if (c == '\\' && pos + 1 < text.size()) {
      const char next = text[pos + 1];
      if ((next == '_' || next == '`' || next == '~' || next == '*') &&
          !source.contains(text.substr(pos, 2))) {
        buffer += next;
        pos += 2;
        continue;
      }
    } else if (c == '<') {
      if (const std::optional<TagRead> tag = read_tag(text, pos, lower_source)) {
        flush();
        const KnownTag& known = *tag->tag;
        if (known.effect == TagEffect::Format) {
          out.push_back({tag->closing ? Type::Close : Type::Open, known.kind, {}});
        } else if (known.effect == TagEffect::Break ||
                   (known.effect == TagEffect::BreakWhenClosing && tag->closing)) {
          out.push_back({Type::Break, FormatKind::Bold, {}});
        }
        pos += tag->length;
        continue;
      }
    }
    buffer += c;
    ++pos;
  }
  if (!buffer.empty()) {
    flush();
  } else {
    while (!out.empty() && out.back().type == Type::Break) out.pop_back();
  }
  return out;
}

void parse_emphasis_marks(std::string_view piece, std::string_view source,
                          std::vector<FormatSegment>& out, int depth) {
  const std::u32string c = to_scalars(piece);
  for (std::size_t i = 0; i < c.size(); ++i) {
    for (const Delimiter& d : kDelimiters) {
      const std::size_t len = d.marks.size();
      if (c.size() - i < len || c.substr(i, len) != d.marks) continue;
      if (i > 0 && (is_alphanumeric(c[i - 1]) || is_delimiter_char(c[i - 1], d))) continue;
      const std::size_t inner_start = i + len;
      if (inner_start >= c.size() || is_white_space(c[inner_start]) ||
          is_delimiter_char(c[inner_start], d)) {
        continue;
      }
      const std::optional<std::size_t> close = closing_at(c, inner_start + 1, d);
      if (!close) continue;
      const std::u32string_view inner = std::u32string_view(c).substr(inner_start,
                                                                      *close - inner_start);
      if (inner.find(U'\n') != std::u32string_view::npos ||
          std::none_of(inner.begin(), inner.end(), is_alphanumeric)) {
        continue;
      }
      const std::size_t match_end = *close + len;
      if (source.contains(from_scalars(std::u32string_view(c).substr(i, match_end - i)))) continue;
      if (depth > 7) {
        append_text(out, std::string(piece));
        return;
      }
      append_text(out, from_scalars(std::u32string_view(c).substr(0, i)));
      out.push_back({Type::Open, d.kind, {}});
      parse_emphasis_marks(from_scalars(inner), source, out, depth + 1);
      out.push_back({Type::Close, d.kind, {}});
      parse_emphasis_marks(from_scalars(std::u32string_view(c).substr(match_end)), source, out,
                           depth + 1);
      return;
    }
  }
  append_text(out, std::string(piece));
}

std::vector<FormatSegment> tokenize_format_marks(std::string_view text, std::string_view source) {
  std::vector<FormatSegment> out;
  for (FormatSegment& segment : tokenize_html_marks(text, source)) {
    if (segment.type == Type::Text) {
      parse_emphasis_marks(segment.text, source, out, 0);
    } else {
      out.push_back(std::move(segment));
    }
  }
  return out;
}

std::string format_segments_to_text(const std::vector<FormatSegment>& segments) {
  std::string out;
  for (const FormatSegment& s : segments) {
    if (s.type == Type::Text) out += s.text;
    if (s.type == Type::Break) out += '\n';
  }
  return out;
}

std::string strip_html_marks(std::string_view text, std::string_view source) {
  if (text.find_first_of("&<\\") == std::string_view::npos) return std::string(text);
  return format_segments_to_text(tokenize_html_marks(text, source));
}

std::string strip_format_marks(std::string_view text, std::string_view source) {
  if (text.find_first_of("&*<\\_~") == std::string_view::npos) return std::string(text);
  return format_segments_to_text(tokenize_format_marks(text, source));
}

std::vector<FormatKind> used_format_kinds(std::string_view text, std::string_view source) {
  std::vector<FormatKind> kinds;
  for (const FormatSegment& s : tokenize_format_marks(text, source)) {
    if (s.type == Type::Open && std::find(kinds.begin(), kinds.end(), s.kind) == kinds.end()) {
      kinds.push_back(s.kind);
    }
  }
  return kinds;
}

std::optional<std::string> format_kind_text(FormatKind kind, std::string_view text) {
  std::string_view mark;
  switch (kind) {
    case FormatKind::Bold: mark = "*"; break;
    case FormatKind::Italic: mark = "_"; break;
    case FormatKind::Strikethrough: mark = "~"; break;
    default: return std::nullopt;
  }
  const TextEdges whole = edge_trim(text);
  if (whole.core.empty()) return std::nullopt;
  std::string out(whole.leading);
  std::size_t pos = 0;
  while (true) {
    std::size_t nl = whole.core.find('\n', pos);
    const std::string_view line =
        whole.core.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    const TextEdges edges = edge_trim(line);
    if (edges.core.empty()) {
      out += line;
    } else {
      out += edges.leading;
      out += mark;
      out += edges.core;
      out += mark;
      out += edges.trailing;
    }
    if (nl == std::string_view::npos) break;
    out += '\n';
    pos = nl + 1;
  }
  out += whole.trailing;
  return out;
}

}  // namespace vireth::text

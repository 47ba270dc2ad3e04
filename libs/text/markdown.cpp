// The Markdown reader (line classes and the inline grammar) and its HTML, plain-text and
// chat-mark writers.
#include "text/markdown.h"

#include "text/ascii_chars.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

using Kind = MarkdownLine::Kind;
using Node = MarkdownInline;

bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// The input split into lines at "\n", each without a final "\r"; a final "\n" starts no line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

// The entity of one of the five marks that escaping replaces, or none.
const char* entity_of(char c) {
  switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&#39;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

// Escaping for a double-quoted attribute value: the five marks of element content, and control
// characters as numeric references so that the value cannot be broken or normalised.
std::string escape_attribute(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (const char* entity = entity_of(c)) {
      out += entity;
    } else if (u < 0x20 || u == 0x7F) {
      out += "&#" + std::to_string(u) + ";";
    } else {
      out += c;
    }
  }
  return out;
}

bool is_rule(std::string_view line) {
  std::size_t count = 0;
  char mark = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const DecodedChar d = decode_char(line, pos);
    pos += d.len;
    if (is_white_space(d.ch)) continue;
    if (d.ch != '-' && d.ch != '*' && d.ch != '_') return false;
    if (mark != 0 && d.ch != static_cast<char32_t>(mark)) return false;
    mark = static_cast<char>(d.ch);
    ++count;
  }
  return count >= 3;
}

bool blank_or_tab(std::string_view s, std::size_t pos) {
  return pos < s.size() && (s[pos] == ' ' || s[pos] == '\t');
}

// Render state shared by the writers: a line and the UTF-32 form that the inline grammar reads.
struct LineChars {
  std::string_view line;
  std::u32string chars;

  explicit LineChars(std::string_view l) : line(l), chars(to_scalars(l)) {}

  // The inline nodes of a slice of the line, parsed with the whole line as context.
  std::vector<Node> parse(std::string_view slice) const {
    if (slice.empty()) return {};
    const std::size_t start = to_scalars(line.substr(0, slice.data() - line.data())).size();
    return parse_markdown_inline(chars, start, start + to_scalars(slice).size());
  }
};

// ---- inline grammar ----

class InlineParser {
 public:
  explicit InlineParser(std::u32string_view chars) : c_(chars) {}

  std::vector<Node> parse(std::size_t start, std::size_t end) const {
    std::vector<Node> nodes;
    std::u32string buffer;
    auto flush = [&] {
      if (!buffer.empty()) nodes.push_back({Node::Kind::Text, from_scalars(buffer)});
      buffer.clear();
    };
    auto emit = [&](Node node) {
      flush();
      nodes.push_back(std::move(node));
    };
    std::size_t i = start;
    while (i < end) {
      const char32_t ch = c_[i];
      if (ch == '[') {
        if (auto next = link(i, end, emit)) {
          i = *next;
          continue;
        }
      } else if (ch == '\\') {
        if (i + 1 < end && is_ascii_punctuation(c_[i + 1])) {
          buffer += c_[i + 1];
          i += 2;
          continue;
        }
      } else if (ch == '`') {
        std::size_t close = i + 1;
        while (close < end && c_[close] != '`') ++close;
        if (close < end && close > i + 1) {
          emit({Node::Kind::Code, from_scalars(c_.substr(i + 1, close - i - 1))});
          i = close + 1;
          continue;
        }
      } else if (ch == '*' || ch == '_' || ch == '~') {
        if (auto next = emphasis(i, start, end, emit)) {
          i = *next;
          continue;
        }
      }
      buffer += ch;
      ++i;
    }
    flush();
    return nodes;
  }

 private:
  bool left_ok(std::size_t i) const { return i == 0 || !is_alphanumeric(c_[i - 1]); }
  bool right_ok(std::size_t after) const {
    return after < c_.size() && !is_white_space(c_[after]);
  }

  // Whether the character at p follows a backslash that is not itself escaped.
  bool escaped(std::size_t p) const {
    std::size_t backslashes = 0;
    while (p > backslashes && c_[p - backslashes - 1] == '\\') ++backslashes;
    return backslashes % 2 == 1;
  }

  // The first closing delimiter of length d for content starting at a, before end. An escaped
  // delimiter is a literal character and never closes.
  std::optional<std::size_t> closing(std::size_t a, std::size_t end, std::u32string_view delim) const {
    const std::size_t d = delim.size();
    for (std::size_t p = a + 1; p + d <= end; ++p) {
      if (c_.substr(p, d) != delim || is_white_space(c_[p - 1]) || escaped(p)) continue;
      if (p + d < c_.size() && is_alphanumeric(c_[p + d])) continue;
      if (d == 1 && ((p + 1 < c_.size() && c_[p + 1] == delim[0]) || c_[p - 1] == delim[0])) {
        continue;
      }
      return p;
    }
    return std::nullopt;
  }

  template <typename Emit>
  std::optional<std::size_t> emphasis(std::size_t i, std::size_t start, std::size_t end,
                                      Emit& emit) const {
    const char32_t ch = c_[i];
    if (i + 1 < end && c_[i + 1] == ch && left_ok(i) && right_ok(i + 2)) {
      const std::u32string delim(2, ch);
      if (auto close = closing(i + 2, end, delim)) {
        emit({ch == '~' ? Node::Kind::Strike : Node::Kind::Bold, {}, parse(i + 2, *close)});
        return *close + 2;
      }
    }
    if (ch == '~') return std::nullopt;
    if (i + 1 < c_.size() && c_[i + 1] == ch) return std::nullopt;
    if (i > start && c_[i - 1] == ch) return std::nullopt;
    if (!left_ok(i) || !right_ok(i + 1)) return std::nullopt;
    if (auto close = closing(i + 1, end, std::u32string(1, ch))) {
      emit({Node::Kind::Italic, {}, parse(i + 1, *close)});
      return *close + 1;
    }
    return std::nullopt;
  }

  template <typename Emit>
  std::optional<std::size_t> link(std::size_t i, std::size_t end, Emit& emit) const {
    std::size_t close = i + 1;
    while (close < end && c_[close] != ']' && c_[close] != '[') ++close;
    if (close >= end || c_[close] != ']' || close == i + 1) return std::nullopt;
    const std::size_t open = close + 1;
    if (open >= end || c_[open] != '(') return std::nullopt;
    std::size_t depth = 1;
    std::size_t p = open + 1;
    for (; p < end; ++p) {
      if (c_[p] == '(') ++depth;
      if (c_[p] == ')' && --depth == 0) break;
    }
    if (p >= end || p == open + 1) return std::nullopt;
    const std::u32string_view url = c_.substr(open + 1, p - open - 1);
    for (char32_t u : url) {
      if (is_white_space(u)) return std::nullopt;
    }
    Node node{Node::Kind::Link, {}, parse(i + 1, close), from_scalars(url)};
    const std::string lower = ascii_lower(node.url);
    node.safe = lower.size() > 6 && (lower.starts_with("http://") ||
                                     lower.starts_with("https://") ||
                                     lower.starts_with("mailto:"));
    emit(std::move(node));
    return p + 1;
  }

  std::u32string_view c_;
};

// ---- writers ----

void render_html(std::string& out, const std::vector<Node>& nodes);

void wrap_html(std::string& out, std::string_view tag, const std::vector<Node>& children) {
  out += '<';
  out += tag;
  out += '>';
  render_html(out, children);
  out += "</";
  out += tag;
  out += '>';
}

void render_html(std::string& out, const std::vector<Node>& nodes) {
  for (const Node& n : nodes) {
    switch (n.kind) {
      case Node::Kind::Text: out += escape_html(n.text); break;
      case Node::Kind::Bold: wrap_html(out, "b", n.children); break;
      case Node::Kind::Italic: wrap_html(out, "i", n.children); break;
      case Node::Kind::Strike: wrap_html(out, "s", n.children); break;
      case Node::Kind::Code: out += "<code>" + escape_html(n.text) + "</code>"; break;
      case Node::Kind::Link:
        if (n.safe) {
          out += "<a href=\"" + escape_attribute(n.url) + "\">";
          render_html(out, n.children);
          out += "</a>";
        } else {
          render_html(out, n.children);
        }
        break;
    }
  }
}

void render_text(std::string& out, const std::vector<Node>& nodes, bool chat);

// The children, between two chat marks when `chat` is set.
void render_marked(std::string& out, const Node& n, bool chat, char mark) {
  if (chat) out += mark;
  render_text(out, n.children, chat);
  if (chat) out += mark;
}

void render_text(std::string& out, const std::vector<Node>& nodes, bool chat) {
  for (const Node& n : nodes) {
    switch (n.kind) {
      case Node::Kind::Text: out += n.text; break;
      case Node::Kind::Code:
        if (chat) out += '`';
        out += n.text;
        if (chat) out += '`';
        break;
      case Node::Kind::Bold: render_marked(out, n, chat, '*'); break;
      case Node::Kind::Italic: render_marked(out, n, chat, '_'); break;
      case Node::Kind::Strike: render_marked(out, n, chat, '~'); break;
      case Node::Kind::Link: {
        std::string label;
        render_text(label, n.children, chat);
        if (!n.safe) {
          out += label;
        } else if (label.empty() || label == n.url) {
          out += n.url;
        } else {
          out += label;
          out += " (";
          out += n.url;
          out += ')';
        }
        break;
      }
    }
  }
}

std::string render_text(const std::vector<Node>& nodes, bool chat) {
  std::string out;
  render_text(out, nodes, chat);
  return out;
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (const char* entity = entity_of(c)) {
      out += entity;
    } else {
      out += c;
    }
  }
  return out;
}

MarkdownLine classify_markdown_line(std::string_view line) {
  MarkdownLine result;
  const std::string_view t = trim_white_space_start(line);
  const std::string_view indent = line.substr(0, line.size() - t.size());
  if (is_blank(t)) return {Kind::Blank};
  if (t.starts_with("```") || t.starts_with("~~~")) return {Kind::Fence};
  if (is_rule(line)) return {Kind::Rule};
  std::size_t hashes = 0;
  while (hashes < t.size() && t[hashes] == '#') ++hashes;
  if (hashes >= 1 && hashes <= 6 && (hashes == t.size() || blank_or_tab(t, hashes))) {
    std::string_view text = trim_white_space(t.substr(hashes));
    while (text.ends_with('#')) text.remove_suffix(1);
    return {Kind::Heading, static_cast<int>(hashes), {}, {}, trim_white_space_end(text)};
  }
  const bool bullet_mark = t.starts_with('*') || t.starts_with('+') || t.starts_with('-');
  const std::size_t mark_len = bullet_mark ? 1 : (t.starts_with("\u2022") ? 3 : 0);
  if (mark_len != 0 && blank_or_tab(t, mark_len)) {
    return {Kind::Bullet, 0, indent, {}, trim_white_space_start(t.substr(mark_len))};
  }
  std::size_t digits = 0;
  while (digits < t.size() && is_ascii_digit(t[digits])) ++digits;
  if (digits >= 1 && digits <= 9 && digits < t.size() && (t[digits] == '.' || t[digits] == ')') &&
      blank_or_tab(t, digits + 1)) {
    return {Kind::Ordered, 0, indent, t.substr(0, digits + 1), trim_white_space_start(t.substr(digits + 1))};
  }
  result.text = line;
  return result;
}

std::vector<MarkdownInline> parse_markdown_inline(std::u32string_view chars, std::size_t start,
                                                  std::size_t end) {
  if (end > chars.size()) end = chars.size();
  if (start >= end) return {};
  return InlineParser(chars).parse(start, end);
}

std::string markdown_to_html(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  std::string out;
  std::vector<std::string> paragraph;
  std::optional<bool> list_ordered;
  std::vector<std::string> items;
  auto flush_paragraph = [&] {
    if (paragraph.empty()) return;
    out += "<p>";
    for (std::size_t i = 0; i < paragraph.size(); ++i) {
      if (i > 0) out += "<br>";
      out += paragraph[i];
    }
    out += "</p>";
    paragraph.clear();
  };
  auto flush_list = [&] {
    if (!list_ordered) return;
    const char* tag = *list_ordered ? "ol" : "ul";
    out += std::string("<") + tag + ">";
    for (const std::string& item : items) out += "<li>" + item + "</li>";
    out += std::string("</") + tag + ">";
    items.clear();
    list_ordered.reset();
  };
  auto rendered = [](const LineChars& lc, std::string_view slice) {
    std::string html;
    render_html(html, lc.parse(slice));
    return html;
  };
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const LineChars lc(lines[li]);
    const MarkdownLine m = classify_markdown_line(lines[li]);
    switch (m.kind) {
      case Kind::Blank:
        flush_paragraph();
        flush_list();
        break;
      case Kind::Fence: {
        flush_paragraph();
        flush_list();
        out += "<pre><code>";
        bool first = true;
        for (++li; li < lines.size(); ++li) {
          if (classify_markdown_line(lines[li]).kind == Kind::Fence) break;
          if (!first) out += '\n';
          out += escape_html(lines[li]);
          first = false;
        }
        out += "</code></pre>";
        break;
      }
      case Kind::Rule:
        flush_paragraph();
        flush_list();
        out += "<hr>";
        break;
      case Kind::Heading:
        flush_paragraph();
        flush_list();
        out += "<h" + std::to_string(m.level) + ">" + rendered(lc, m.text) + "</h" +
               std::to_string(m.level) + ">";
        break;
      case Kind::Text:
        flush_list();
        paragraph.push_back(rendered(lc, trim_white_space(lines[li])));
        break;
      case Kind::Bullet:
      case Kind::Ordered: {
        flush_paragraph();
        const bool ordered = m.kind == Kind::Ordered;
        if (list_ordered && *list_ordered != ordered) flush_list();
        list_ordered = ordered;
        items.push_back(rendered(lc, m.text));
        break;
      }
    }
  }
  flush_paragraph();
  flush_list();
  return out;
}

std::string markdown_to_text(std::string_view text, bool chat_marks) {
  const std::string_view separator = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::vector<std::string> out;
  bool in_code = false;
  for (std::string_view line : split_lines(text)) {
    const MarkdownLine m = classify_markdown_line(line);
    if (m.kind == Kind::Fence) {
      if (chat_marks) out.emplace_back(line);
      in_code = !in_code;
      continue;
    }
    if (in_code) {
      out.emplace_back(line);
      continue;
    }
    const LineChars lc(line);
    switch (m.kind) {
      case Kind::Blank: out.emplace_back(); break;
      case Kind::Rule: out.emplace_back(trim_white_space(line)); break;
      case Kind::Heading: {
        std::string heading = render_text(lc.parse(m.text), chat_marks);
        if (chat_marks && !heading.empty()) {
          heading.insert(heading.begin(), '*');
          heading += '*';
        }
        out.push_back(std::move(heading));
        break;
      }
      case Kind::Bullet:
        out.push_back(std::string(m.indent) + "- " + render_text(lc.parse(m.text), chat_marks));
        break;
      case Kind::Ordered:
        out.push_back(std::string(m.indent) + std::string(m.marker) + " " +
                      render_text(lc.parse(m.text), chat_marks));
        break;
      default: out.push_back(render_text(lc.parse(line), chat_marks)); break;
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined += separator;
    joined += out[i];
  }
  return joined;
}

bool looks_like_markdown(std::string_view text) {
  std::size_t list_items = 0;
  for (std::string_view line : split_lines(text)) {
    const MarkdownLine m = classify_markdown_line(line);
    if (m.kind == Kind::Fence || m.kind == Kind::Heading) return true;
    if (m.kind == Kind::Blank || m.kind == Kind::Rule) continue;
    const bool item = m.kind == Kind::Bullet || m.kind == Kind::Ordered;
    for (const Node& n : LineChars(line).parse(item ? m.text : line)) {
      if (n.kind != Node::Kind::Text) return true;
    }
    if (item) ++list_items;
  }
  return list_items > 1;
}

std::optional<std::string> markdown_copy_html(std::string_view text) {
  if (!looks_like_markdown(text)) return std::nullopt;
  return strip_docs_guid(markdown_to_html(text));
}

PastePayload markdown_paste_payload(TextTarget target, bool allow_html, std::string_view text) {
  switch (target) {
    case TextTarget::Rich:
      if (allow_html && looks_like_markdown(text)) {
        return {markdown_to_text(text, false), markdown_to_html(text)};
      }
      return {markdown_to_text(text, false), std::nullopt};
    case TextTarget::ChatMarks: return {markdown_to_text(text, true), std::nullopt};
    case TextTarget::Markdown: return {std::string(text), std::nullopt};
    default: return {markdown_to_text(text, false), std::nullopt};
  }
}

bool starts_with_list_marker(std::string_view line) {
  const std::string_view rest = trim_white_space_start(line);
  if (rest.starts_with("\u2022 ")) return true;
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  return digits > 0 && rest.substr(digits).starts_with(". ");
}

}  // namespace vireth::text

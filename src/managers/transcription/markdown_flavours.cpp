// The Markdown services' stand-in: line kinds, inline spans, and the two renderings.
#include "managers/transcription/markdown_flavours.h"

#include <cctype>
#include <regex>
#include <vector>

namespace vireth::transcription {

namespace {

enum class LineKind { Text, Heading, Bullet, Numbered, Blank };
struct Line {
  LineKind kind;
  int level = 0;          // heading level
  std::string number;     // numbered items
  std::string body;
};

Line classify(std::string_view raw) {
  std::string s(raw);
  const auto start = s.find_first_not_of(" \t");
  if (start == std::string::npos) return {LineKind::Blank};
  s = s.substr(start);
  size_t hashes = 0;
  while (hashes < s.size() && s[hashes] == '#') ++hashes;
  if (hashes >= 1 && hashes <= 6 && hashes < s.size() && s[hashes] == ' ')
    return {LineKind::Heading, static_cast<int>(hashes), {}, s.substr(hashes + 1)};
  if (s.size() > 2 && (s[0] == '-' || s[0] == '*' || s[0] == '+') && s[1] == ' ') return {LineKind::Bullet, 0, {}, s.substr(2)};
  size_t digits = 0;
  while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits]))) ++digits;
  if (digits > 0 && digits + 1 < s.size() && (s[digits] == '.' || s[digits] == ')') && s[digits + 1] == ' ')
    return {LineKind::Numbered, 0, s.substr(0, digits), s.substr(digits + 2)};
  return {LineKind::Text, 0, {}, s};
}

std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    const auto end = text.find('\n', pos);
    out.push_back(classify(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos)));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return out;
}

const std::regex kBold(R"(\*\*([^*]+)\*\*|__([^_]+)__)");
const std::regex kItalic(R"(\*([^*\s][^*]*)\*)");
const std::regex kCode("`([^`]+)`");
const std::regex kLink(R"(\[([^\]]+)\]\(([^)\s]+)\))");
const std::regex kTag("<[^>]+>");

bool has_inline_markdown(const std::string& s) {
  return std::regex_search(s, kBold) || std::regex_search(s, kItalic) || std::regex_search(s, kCode) ||
         std::regex_search(s, kLink);
}

std::string inline_plain(std::string s) {
  s = std::regex_replace(s, kTag, "");
  s = std::regex_replace(s, kLink, "$1 ($2)");
  s = std::regex_replace(s, kBold, "$1$2");
  s = std::regex_replace(s, kItalic, "$1");
  return std::regex_replace(s, kCode, "$1");
}

std::string escape_html(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string inline_html(const std::string& s) {
  std::string out = escape_html(s);
  out = std::regex_replace(out, kCode, "<code>$1</code>");
  out = std::regex_replace(out, kLink, "<a href=\"$2\">$1</a>");
  out = std::regex_replace(out, kBold, "<strong>$1$2</strong>");
  return std::regex_replace(out, kItalic, "<em>$1</em>");
}

}  // namespace

bool has_markdown(std::string_view text) {
  for (const auto& line : lines_of(text)) {
    if (line.kind == LineKind::Heading || line.kind == LineKind::Bullet || line.kind == LineKind::Numbered) return true;
    if (has_inline_markdown(line.body)) return true;
  }
  return false;
}

std::string markdown_to_plain_text(std::string_view text, bool keep_numbers) {
  std::string out;
  const auto lines = lines_of(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (i > 0) out += '\n';
    switch (line.kind) {
      case LineKind::Blank: break;
      case LineKind::Bullet: out += "- " + inline_plain(line.body); break;
      case LineKind::Numbered: out += (keep_numbers ? line.number + ". " : "- ") + inline_plain(line.body); break;
      case LineKind::Heading:
      case LineKind::Text: out += inline_plain(line.body); break;
    }
  }
  return out;
}

std::string markdown_to_html(std::string_view text) {
  std::string out;
  std::string open_list;  // "ul", "ol" or empty
  std::string paragraph;
  auto close_paragraph = [&] {
    if (!paragraph.empty()) out += "<p>" + paragraph + "</p>";
    paragraph.clear();
  };
  auto close_list = [&] {
    if (!open_list.empty()) out += "</" + open_list + ">";
    open_list.clear();
  };
  for (const auto& line : lines_of(text)) {
    const bool item = line.kind == LineKind::Bullet || line.kind == LineKind::Numbered;
    if (!item) close_list();
    if (line.kind != LineKind::Text) close_paragraph();
    switch (line.kind) {
      case LineKind::Blank: break;
      case LineKind::Heading:
        out += "<h" + std::to_string(line.level) + ">" + inline_html(line.body) + "</h" + std::to_string(line.level) + ">";
        break;
      case LineKind::Bullet:
      case LineKind::Numbered: {
        const std::string list = line.kind == LineKind::Bullet ? "ul" : "ol";
        if (open_list != list) {
          close_list();
          out += "<" + list + ">";
          open_list = list;
        }
        out += "<li>" + inline_html(line.body) + "</li>";
        break;
      }
      case LineKind::Text:
        if (!paragraph.empty()) paragraph += "<br>";
        paragraph += inline_html(line.body);
        break;
    }
  }
  close_paragraph();
  close_list();
  return out;
}

std::string strip_docs_guid(std::string_view html) {
  static const std::regex guid(R"REGEX(id\s*=\s*"docs-internal-guid-[^"]*"|id\s*=\s*'docs-internal-guid-[^']*')REGEX");
  return std::regex_replace(std::string(html), guid, "");
}

}  // namespace vireth::transcription

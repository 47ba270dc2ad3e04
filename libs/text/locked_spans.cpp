// Five detectors gather candidate spans; the earliest-starting (then longest) of overlapping
// candidates is kept, and the kept spans become numbered tokens.
#include "text/locked_spans.h"

#include <algorithm>
#include <utility>

#include "text/ascii_chars.h"
#include "text/utf8_chars.h"

namespace vireth::text {

const std::array<std::string_view, 72> kFileExtensions = {
    "rs",   "py",   "js",   "mjs",  "cjs",  "ts",   "tsx",  "jsx",  "json", "toml", "yaml",  "yml",
    "md",   "txt",  "html", "htm",  "css",  "scss", "c",    "h",    "cpp",  "hpp",  "cc",    "java",
    "kt",   "swift", "go",  "rb",   "php",  "sh",   "zsh",  "bash", "ps1",  "sql",  "xml",   "csv",
    "pdf",  "doc",  "docx", "xls",  "xlsx", "ppt",  "pptx", "png",  "jpg",  "jpeg", "gif",   "svg",
    "webp", "mp3",  "mp4",  "wav",  "mov",  "zip",  "gz",   "tar",  "lock", "cfg",  "ini",   "conf",
    "env",  "log",  "vue",  "dart", "cs",   "lua",  "dmg",  "exe",  "msi",  "app",  "plist", "ipynb"};

namespace {

using Span = std::pair<std::size_t, std::size_t>;

// The char before `pos` is a word char or one of `extra`.
bool glued_before(std::string_view text, std::size_t pos, std::string_view extra) {
  if (pos == 0) return false;
  const char32_t c = decode_char(text, previous_char_start(text, pos)).ch;
  return is_alphanumeric(c) || (c < 0x80 && extra.find(static_cast<char>(c)) != std::string_view::npos);
}

bool in_set(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

void code_spans(std::string_view text, std::vector<Span>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '`') {
      ++i;
      continue;
    }
    std::size_t k = 0;
    while (i + k < text.size() && text[i + k] == '`') ++k;
    if (i + k == text.size()) return;
    std::size_t j = i + k;
    bool closed = false;
    while (j < text.size()) {
      if (text[j] != '`') {
        ++j;
        continue;
      }
      std::size_t run = 0;
      while (j + run < text.size() && text[j + run] == '`') ++run;
      if (run == k) {
        out.emplace_back(i, j + run);
        i = j + run;
        closed = true;
        break;
      }
      j += run;
    }
    if (!closed) i += k;
  }
}

void links(std::string_view text, std::vector<Span>& out) {
  const std::string lower = ascii_lower(text);
  for (std::string_view prefix : {std::string_view("https://"), std::string_view("http://"), std::string_view("www.")}) {
    for (std::size_t at = lower.find(prefix); at != std::string::npos; at = lower.find(prefix, at + prefix.size())) {
      if (glued_before(text, at, "-./\\_@")) continue;
      const std::size_t body = at + prefix.size();
      std::size_t end = body;
      while (end < text.size()) {
        const auto c = static_cast<unsigned char>(text[end]);
        if (c >= 0x80 || c <= 0x20 || c == 0x7F || in_set(static_cast<char>(c), "\"<>`")) break;
        ++end;
      }
      if (end == body || !is_ascii_alnum(static_cast<unsigned char>(text[body]))) continue;
      out.emplace_back(at, trim_span_end(text, at, end));
    }
  }
}

bool is_local_char(char c) { return is_ascii_alnum(static_cast<unsigned char>(c)) || in_set(c, "%+-._"); }

void email_addresses(std::string_view text, std::vector<Span>& out) {
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    std::size_t start = at;
    while (start > 0 && is_local_char(text[start - 1])) --start;
    while (start < at && text[start] == '.') ++start;
    if (start == at) continue;
    std::size_t end = at + 1;
    while (end < text.size() && (is_ascii_alnum(static_cast<unsigned char>(text[end])) || in_set(text[end], "-.")))
      ++end;
    while (end > at + 1 && in_set(text[end - 1], "-.")) --end;
    const std::string_view domain = text.substr(at + 1, end - at - 1);
    const std::size_t dot = domain.rfind('.');
    if (dot == std::string_view::npos || dot == 0) continue;
    const std::string_view top = domain.substr(dot + 1);
    if (top.size() < 2 || !std::all_of(top.begin(), top.end(), [](char c) { return is_ascii_letter(static_cast<unsigned char>(c)); }))
      continue;
    out.emplace_back(start, end);
  }
}

void handles(std::string_view text, std::vector<Span>& out) {
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    if (glued_before(text, at, "%+-._@")) continue;
    std::size_t end = at + 1;
    while (end < text.size() && (is_ascii_alnum(static_cast<unsigned char>(text[end])) || in_set(text[end], "_.")))
      ++end;
    while (end > at + 1 && text[end - 1] == '.') --end;
    if (end > at + 1) out.emplace_back(at, end);
  }
}

bool has_alnum(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return is_ascii_alnum(static_cast<unsigned char>(c)); });
}

bool qualifies_as_path(std::string_view span) {
  if (span.empty()) return false;
  if (span.front() == '/')
    return std::count(span.begin(), span.end(), '/') >= 2 && !span.starts_with("//") && has_alnum(span);
  if (span.starts_with("~/")) return span.size() > 2;
  const std::size_t slash = span.rfind('/');
  if (slash == std::string_view::npos) return is_file_name(span) && span.find("..") == std::string_view::npos;
  return is_file_name(span.substr(slash + 1)) && span.find("//") == std::string_view::npos;
}

std::size_t extend_over(std::string_view text, std::size_t from, std::string_view extra) {
  while (from < text.size() && (is_ascii_alnum(static_cast<unsigned char>(text[from])) || in_set(text[from], extra)))
    ++from;
  return from;
}

void paths(std::string_view text, std::vector<Span>& out) {
  std::size_t p = 0;
  while (p < text.size()) {
    const char c = text[p];
    if (static_cast<unsigned char>(c) >= 0x80 || glued_before(text, p, "-./\\_@")) {
      ++p;
      continue;
    }
    if (p + 2 < text.size() && is_ascii_letter(static_cast<unsigned char>(c)) && text[p + 1] == ':' && text[p + 2] == '\\') {
      const std::size_t end = trim_span_end(text, p, extend_over(text, p + 3, "@%+-./=\\_~"));
      if (end > p + 3) {
        out.emplace_back(p, end);
        p = end;
        continue;
      }
    }
    if (is_ascii_alnum(static_cast<unsigned char>(c)) || in_set(c, "%+-./_~@")) {
      const std::size_t end = trim_span_end(text, p, extend_over(text, p, "@%+-./=_~"));
      if (qualifies_as_path(text.substr(p, end - p))) out.emplace_back(p, end);
      p = std::max(end, p + 1);
      continue;
    }
    ++p;
  }
}

std::string token_for(PlaceholderStyle style, std::size_t n) {
  const std::string number = std::to_string(n);
  switch (static_cast<std::uint8_t>(style)) {
    case 0: return "[[" + number + "]]";
    case 1: return "{{" + number + "}}";
    case 2: return "\u27E6" + number + "\u27E7";
    default: return "#" + number + "#";
  }
}

}  // namespace

std::size_t trim_span_end(std::string_view text, std::size_t start, std::size_t end) {
  while (end > start) {
    const char last = text[end - 1];
    if (in_set(last, "!\"',.:;?")) {
      --end;
      continue;
    }
    const std::size_t bracket = std::string_view(")]}").find(last);
    if (bracket == std::string_view::npos) break;
    const char opener = "([{"[bracket];
    const std::string_view span = text.substr(start, end - start);
    if (std::count(span.begin(), span.end(), last) <= std::count(span.begin(), span.end(), opener)) break;
    --end;
  }
  return end;
}

bool is_file_name(std::string_view word) {
  const std::size_t dot = word.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  if (!has_alnum(word.substr(0, dot))) return false;
  const std::string ext = ascii_lower(word.substr(dot + 1));
  return !ext.empty() && std::find(kFileExtensions.begin(), kFileExtensions.end(), ext) != kFileExtensions.end();
}

LockedText collect_locked_spans(std::string_view text, PlaceholderStyle style) {
  std::vector<Span> candidates;
  code_spans(text, candidates);
  links(text, candidates);
  email_addresses(text, candidates);
  handles(text, candidates);
  paths(text, candidates);
  std::stable_sort(candidates.begin(), candidates.end(), [](const Span& a, const Span& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second - a.first > b.second - b.first;
  });
  LockedText out;
  std::size_t last_end = 0;
  for (const auto& [start, end] : candidates) {
    if (start >= end || start < last_end) continue;
    out.text += text.substr(last_end, start - last_end);
    LockedSpan lock{token_for(style, out.locks.size() + 1), std::string(text.substr(start, end - start))};
    out.text += lock.token;
    out.locks.push_back(std::move(lock));
    last_end = end;
  }
  out.text += text.substr(last_end);
  return out;
}

}  // namespace vireth::text

// The format verdict of an HTML fragment and the paste payload of an edited text.
#include "textops/format_actions.h"

#include <algorithm>
#include <vector>

#include "text/format_marks.h"
#include "text/utf8_chars.h"

namespace vireth::textops {
namespace {

std::string without_spaces(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out += c;
  }
  return out;
}

std::string replace_nbsp(std::string_view s) {
  std::string out;
  for (std::size_t at; (at = s.find("&nbsp;")) != std::string_view::npos; s.remove_prefix(at + 6)) {
    out.append(s.substr(0, at));
    out.push_back(' ');
  }
  out.append(s);
  return out;
}

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// The value of the tag's style attribute, quoted or running to the next white space.
std::optional<std::string> style_attribute(std::string_view tag) {
  const auto at = tag.find("style=");
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = tag.substr(at + 6);
  if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
    const char q = rest[0];
    const auto end = rest.find(q, 1);
    return std::string(rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  const auto end = rest.find_first_of(" \t\r\n>");
  return std::string(rest.substr(0, end));
}

void apply_style(std::string_view style, FormatFlags& f) {
  const auto css = without_spaces(style);
  if (const auto w = css_property(css, "font-weight")) {
    if (*w == "bold" || *w == "bolder") {
      f.bold = true;
    } else if (*w == "normal" || *w == "lighter") {
      f.bold = false;
    } else if (!w->empty() && std::all_of(w->begin(), w->end(), [](char c) { return c >= '0' && c <= '9'; })) {
      f.bold = std::stoll(w->substr(0, 9)) >= 600;
    }
  }
  if (const auto s = css_property(css, "font-style")) {
    f.italic = s->find("italic") != std::string::npos || s->find("oblique") != std::string::npos;
  }
  for (const char* name : {"text-decoration", "text-decoration-line"}) {
    if (const auto d = css_property(css, name)) {
      f.underline = d->find("underline") != std::string::npos;
      f.strikethrough = d->find("line-through") != std::string::npos;
    }
  }
}

std::string_view tag_of(text::FormatKind k) {
  switch (k) {
    case text::FormatKind::Bold: return "b";
    case text::FormatKind::Italic: return "i";
    case text::FormatKind::Underline: return "u";
    default: return "s";
  }
}

std::string segments_to_html(const std::vector<text::FormatSegment>& segments) {
  using T = text::FormatSegment::Type;
  std::string out;
  std::vector<text::FormatKind> open;
  for (const auto& seg : segments) {
    switch (seg.type) {
      case T::Text:
        for (char c : seg.text) {
          if (c == '&') out += "&amp;";
          else if (c == '<') out += "&lt;";
          else if (c == '>') out += "&gt;";
          else if (c == '\n') out += "<br>";
          else out += c;
        }
        break;
      case T::Open:
        out.append("<").append(tag_of(seg.kind)).append(">");
        open.push_back(seg.kind);
        break;
      case T::Close: {
        const auto it = std::find(open.rbegin(), open.rend(), seg.kind);
        if (it == open.rend()) break;
        const auto keep = static_cast<std::size_t>(open.rend() - it) - 1;
        while (open.size() > keep) {
          out.append("</").append(tag_of(open.back())).append(">");
          open.pop_back();
        }
        break;
      }
      case T::Break: out += "<br>"; break;
    }
  }
  while (!open.empty()) {
    out.append("</").append(tag_of(open.back())).append(">");
    open.pop_back();
  }
  return out;
}

}  // namespace

std::optional<std::string> css_property(std::string_view style, std::string_view name) {
  std::size_t start = 0;
  while (start <= style.size()) {
    const auto end = std::min(style.find(';', start), style.size());
    const auto decl = style.substr(start, end - start);
    if (const auto colon = decl.find(':'); colon != std::string_view::npos && decl.substr(0, colon) == name) {
      return std::string(decl.substr(colon + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

FormatVerdict apply_format_actions(std::string_view html_in) {
  std::string html(html_in);
  for (auto& c : html) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  struct Open {
    std::string name;
    FormatFlags before;
  };
  std::vector<Open> stack;
  FormatFlags current, all = kAllFormats, any;
  bool visible = false;
  std::string skip;  // the element whose content is not text (head, style, title, script)
  std::size_t i = 0;
  auto text_run = [&](std::string_view run) {
    if (!skip.empty()) return;
    if (text::is_blank(replace_nbsp(run))) return;
    all = all & current;
    any = any | current;
    visible = true;
  };
  while (i < html.size()) {
    const auto lt = html.find('<', i);
    text_run(std::string_view(html).substr(i, (lt == std::string::npos ? html.size() : lt) - i));
    if (lt == std::string::npos) break;
    const auto gt = html.find('>', lt);
    const auto tag = std::string_view(html).substr(lt, (gt == std::string::npos ? html.size() : gt + 1) - lt);
    i = gt == std::string::npos ? html.size() : gt + 1;
    const bool closing = tag.size() > 1 && tag[1] == '/';
    std::size_t n = closing ? 2 : 1;
    std::string name;
    while (n < tag.size() && is_name_char(tag[n])) name += tag[n++];
    if (name.empty()) continue;
    if (!skip.empty()) {
      if (closing && name == skip) skip.clear();
      continue;
    }
    if (closing) {
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (it->name != name) continue;
        current = it->before;
        stack.erase(std::next(it).base(), stack.end());
        break;
      }
      continue;
    }
    if (name == "head" || name == "style" || name == "title" || name == "script") {
      skip = name;
      continue;
    }
    const bool is_void = name == "br" || name == "hr" || name == "img" || name == "meta" || name == "link" ||
                         name == "input" || tag.ends_with("/>");
    if (is_void) continue;
    stack.push_back({name, current});
    if (name == "b" || name == "strong") current.bold = true;
    if (name == "i" || name == "em") current.italic = true;
    if (name == "u" || name == "ins") current.underline = true;
    if (name == "s" || name == "strike" || name == "del") current.strikethrough = true;
    if (const auto style = style_attribute(tag)) apply_style(*style, current);
  }
  if (!visible) return {};
  return {all, any};
}

PastePayload escape_html_for_paste(text::TextTarget target, bool allow_html, std::string_view text,
                                   std::string_view source) {
  using text::TextTarget;
  const auto base = text::markdown_paste_payload(target, allow_html, text);
  if (target == TextTarget::ChatMarks) return {text::strip_html_marks(base.plain, source), base.html, false, false};
  if (target == TextTarget::Markdown) return {base.plain, base.html, false, false};
  const auto stripped = text::strip_format_marks(base.plain, source);
  if (stripped == base.plain) return {base.plain, base.html, false, false};
  if (target == TextTarget::Rich && allow_html) {
    if (!base.html) {
      const auto segments = text::tokenize_format_marks(text, source);
      if (text::format_segments_to_text(segments) != text) {
        return {text::strip_format_marks(text, source), segments_to_html(segments), false, true};
      }
    }
    const auto t = text::strip_html_marks(text, source);
    std::optional<std::string> html;
    const std::string plain = text::markdown_to_text(t, false);
    if (text::looks_like_markdown(t)) html = text::markdown_to_html(t);
    return {text::strip_format_marks(plain, source), html, false, true};
  }
  return {stripped, std::nullopt, !text::used_format_kinds(base.plain, source).empty(), false};
}

}  // namespace vireth::textops

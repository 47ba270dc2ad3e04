// Caret and selection styles read through accessibility, and the styled pastes.
#include "textops/caret_style.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include "text/ascii_chars.h"
#include "text/utf8_chars.h"
#include "textops/key_chords.h"
#include "textops/pause.h"
#include "textops/selection.h"

namespace vireth::textops {
namespace {

using namespace std::chrono_literals;

bool blank_unit(char16_t u) {
  return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == 0xA0 || u == 0x2028 || u == 0x2029 ||
         u == 0xFFFC;
}

std::u16string to_units(std::string_view s) {
  std::u16string out;
  for (char32_t c : text::to_scalars(s)) {
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// The Google Docs document address: the secure scheme, the host and "/document/".
constexpr std::string_view kDocsPrefix = "https://docs.google.com/document/";

bool in_docs_editor(platform::Desktop& desktop) {
  auto node = get_focused_element(desktop);
  std::optional<std::string> url;
  for (int level = 0; level < 60 && node; ++level) {
    if (node->string_attribute("AXRole") == std::optional<std::string>("AXWebArea")) {
      if (auto u = node->string_attribute("AXURL"); u && *u != "about:blank") url = u;
    }
    node = node->parent();
  }
  return url && url->size() > 32 && url->starts_with(kDocsPrefix);
}

SelectionStyle summary(const StyledRuns& runs) {
  SelectionStyle out{runs.text, {}, false};
  if (runs.runs.empty()) return out;
  out.flags = kAllFormats;
  const auto first = runs.runs.front().flags();
  for (const auto& r : runs.runs) {
    out.flags = out.flags & r.flags();
    out.mixed = out.mixed || r.flags() != first;
  }
  return out;
}

std::string strip_chars(std::string_view s, std::string_view drop) {
  std::string out;
  for (char c : s) {
    if (drop.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

}  // namespace

std::shared_ptr<platform::AccessibleElement> text_element_for_target(platform::Desktop& desktop,
                                                                      const FocusTarget& target) {
  if (is_browser_app(target.app.bundle_id)) return nullptr;
  const auto id = text::ascii_lower(target.app.bundle_id);
  if ((id == "com.apple.safari" || id == "org.mozilla.firefox") && in_docs_editor(desktop)) return nullptr;
  std::shared_ptr<platform::AccessibleElement> element = get_focused_element(desktop);
  if (!element) return nullptr;
  if (element->pid() == std::optional(target.app.pid)) return element;
  return target.has_element ? target.element : nullptr;
}

std::optional<StyledRuns> attributed_runs(const platform::AccessibleElement& element, std::int64_t location,
                                          std::int64_t length) {
  if (length < 1) return std::nullopt;
  const auto attributed = element.attributed_text({location, length});
  if (!attributed || attributed->text.empty()) return std::nullopt;
  const auto units = to_units(attributed->text);
  StyledRuns visible{attributed->text, {}}, blank{attributed->text, {}};
  std::size_t at = 0;
  for (const auto& run : attributed->runs) {
    const auto end = std::min(units.size(), at + static_cast<std::size_t>(std::max<std::int64_t>(run.length, 1)));
    bool seen = false;
    for (auto i = at; i < end; ++i) seen = seen || !blank_unit(units[i]);
    (seen ? visible : blank).runs.push_back(run_style(run.attributes));
    at = end;
    if (run.length <= 0 || at >= units.size()) break;
  }
  return visible.runs.empty() ? blank : visible;
}

std::pair<bool, bool> font_name_weights(std::string_view name) {
  const auto lower = text::lowercase_full(name);
  bool bold = false;
  for (auto w : {"bold", "black", "heavy", "semibold", "demibold", "emphasized"}) {
    bold = bold || lower.find(w) != std::string::npos;
  }
  const bool italic = lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos;
  return {bold, italic};
}

RunStyle run_style(const platform::TextRunAttributes& a) {
  RunStyle s;
  if (a.font_family && !a.font_family->empty()) s.font_family = a.font_family;
  if (a.font_size) s.font_size = static_cast<float>(*a.font_size);
  const std::string name = a.font_name.value_or("");
  if (!name.empty()) {
    const auto [name_bold, name_italic] = font_name_weights(name);
    if (name.starts_with('.')) {
      s.bold = name_bold;
      s.italic = name_italic;
    } else {
      s.italic = a.italic_trait.value_or(false) || name_italic;
      s.bold = a.bold_trait.value_or(false) || name_bold;
    }
  }
  s.underline = a.underline.value_or(false);
  s.strikethrough = a.strikethrough.value_or(false);
  if (a.colour.size() == 2 || a.colour.size() == 4) {
    auto digit = [](double v) {
      const int x = static_cast<int>(std::clamp(v, 0.0, 1.0) * 255.0);
      return std::min(x, 255);
    };
    const double r = a.colour[0];
    const double g = a.colour.size() == 2 ? a.colour[0] : a.colour[1];
    const double b = a.colour.size() == 2 ? a.colour[0] : a.colour[2];
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", digit(r), digit(g), digit(b));
    s.colour = buf;
  }
  return s;
}

std::optional<RunStyle> caret_style(platform::Desktop& desktop, const FocusTarget& target) {
  const auto element = text_element_for_target(desktop, target);
  if (!element) return std::nullopt;
  const auto caret = selected_range(*element);
  if (!caret) return std::nullopt;
  const auto runs = caret->location < 2 ? attributed_runs(*element, 0, 1) : attributed_runs(*element, caret->location - 1, 1);
  if (!runs || runs->runs.empty()) return std::nullopt;
  return runs->runs.front();
}

// The runs of the target's selection.
std::optional<StyledRuns> selection_runs(platform::Desktop& desktop, const FocusTarget& target) {
  const auto element = text_element_for_target(desktop, target);
  if (!element) return std::nullopt;
  const auto range = selected_range(*element);
  if (!range) return std::nullopt;
  return attributed_runs(*element, range->location, range->length);
}

std::optional<FormatFlags> selection_style_flags(platform::Desktop& desktop, const FocusTarget& target) {
  const auto runs = selection_runs(desktop, target);
  if (!runs) return std::nullopt;
  FormatFlags out;
  for (const auto& r : runs->runs) out = out | r.flags();
  return out;
}

std::optional<SelectionStyle> selection_style(platform::Desktop& desktop, const FocusTarget& target) {
  const auto runs = selection_runs(desktop, target);
  if (!runs) return std::nullopt;
  return summary(*runs);
}

std::optional<SelectionStyle> style_before_caret(platform::Desktop& desktop, const FocusTarget& target,
                                                 std::int64_t n) {
  const auto element = text_element_for_target(desktop, target);
  if (!element) return std::nullopt;
  const auto caret = selected_range(*element);
  if (!caret || caret->length != 0 || n < 1 || caret->location < n) return std::nullopt;
  const auto runs = attributed_runs(*element, caret->location - n, n);
  if (!runs) return std::nullopt;
  return summary(*runs);
}

std::string caret_style_declarations(const RunStyle& style) {
  std::vector<std::string> parts;
  if (style.font_family) {
    parts.push_back(style.font_family->starts_with('.')
                        ? std::string("font-family:-apple-system")
                        : "font-family:'" + strip_chars(*style.font_family, "\"';<>") + "'");
  }
  if (style.font_size) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, *style.font_size);
    parts.push_back("font-size:" + std::string(buf, r.ptr) + "px");
  }
  if (style.colour) parts.push_back("color:" + *style.colour);
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ";") + p;
  return out;
}

std::string wrap_html_in_style(std::string_view html, std::string_view declarations) {
  constexpr std::string_view kMeta = "<meta charset=\"utf-8\">";
  if (declarations.empty() || html.find("data-vireth-style") != std::string_view::npos) return std::string(html);
  auto rest = text::trim_white_space_start(html);
  if (rest.starts_with(kMeta)) rest.remove_prefix(kMeta.size());
  const auto lower = text::ascii_lower(rest);
  std::string_view tag = "span";
  for (auto block : {"<p", "<ol", "<ul", "<li", "<h1", "<h2", "<h3", "<div", "<blockquote", "<pre", "<table"}) {
    if (lower.starts_with(block)) tag = "div";
  }
  return std::string(kMeta) + "<" + std::string(tag) + " data-vireth-style style=\"" + std::string(declarations) +
         "\">" + std::string(rest) + "</" + std::string(tag) + ">";
}

ChordResult html_with_caret_style(Simulator& sim, platform::Platform& p, std::string_view plain,
                                  const std::optional<std::string>& html, const std::optional<std::string>& rtf,
                                  std::chrono::nanoseconds delay, PasteboardRestore& restore,
                                  const std::stop_token& stop) {
  std::optional<std::string> pasted = html;
  if (html) {
    const auto target = get_focused_element_role(p.desktop());
    if (target) {
      if (const auto style = caret_style(p.desktop(), *target)) {
        pasted = wrap_html_in_style(*html, caret_style_declarations(*style));
      }
    }
  }
  restore.save_once(p.pasteboard());
  const auto count = write_text_to_pasteboard(p.pasteboard(), plain, pasted, rtf, true);
  // Pasting after a failed write would paste the user's own clipboard instead of the text.
  if (count < 0) return std::unexpected("clipboard write failed");
  restore.written(count);
  if (!pause_until(stop, std::chrono::steady_clock::now() + delay)) return std::unexpected(std::string(kPasteAbandoned));
  // A toggle shortcut's modifiers may still be coming up: they would join the chord.
  (void)wait_for_released_modifiers(sim, stop);
  KeyChord paste = KeyChord::of_char(U'v');
  paste.primary = true;
  if (auto r = send_key_chord(sim, paste); !r) return r;
  std::this_thread::sleep_for(90ms);
  return {};
}

std::string plain_text_rtf(std::string_view plain, const RunStyle& style) {
  const std::string font = strip_chars(style.font_family.value_or("Helvetica"), "\\{};");
  std::string out = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fnil\\fcharset0 " + font + ";}";
  const auto& colour = style.colour;
  const bool has_colour = colour && colour->size() == 7 && (*colour)[0] == '#' &&
                          std::all_of(colour->begin() + 1, colour->end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (has_colour) {
    auto part = [&](int i) { return std::to_string(std::stoi(colour->substr(static_cast<std::size_t>(1 + 2 * i), 2), nullptr, 16)); };
    out += "{\\colortbl;\\red" + part(0) + "\\green" + part(1) + "\\blue" + part(2) + ";}";
  }
  out += "\\f0";
  if (style.font_size) out += "\\fs" + std::to_string(static_cast<long long>(2.0 * *style.font_size));
  if (has_colour) out += "\\cf1";
  out += "\\b0\\i0\\ulnone\\strike0 ";
  for (char16_t u : to_units(plain)) {
    if (u == u'\t') {
      out += "\\tab ";
    } else if (u == u'\n') {
      out += "\\par\n";
    } else if (u == u'\r') {
      continue;
    } else if (u == u'\\' || u == u'{' || u == u'}') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u < 0x80) {
      out += static_cast<char>(u);
    } else {
      out += "\\u" + std::to_string(static_cast<std::int16_t>(u)) + "?";
    }
  }
  return out + "}";
}

ChordResult rtf_for_plain_text(Simulator& sim, platform::Platform& p, std::string_view plain, const RunStyle& style,
                               std::chrono::nanoseconds delay, PasteboardRestore& restore,
                               const std::stop_token& stop) {
  return html_with_caret_style(sim, p, plain, std::nullopt, plain_text_rtf(plain, style), delay, restore, stop);
}

}  // namespace vireth::textops

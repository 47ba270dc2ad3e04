// Answer tidying (see the header).
#include "text/ask/answer_tidy.h"

#include <array>
#include <optional>
#include <vector>

#include "text/ask/gloss.h"
#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::ask {
namespace {

constexpr std::array<std::string_view, 7> kTidyHeadings = {"In simple terms", "Examples",  "Steps",     "Good to know",
                                                           "Other meanings",  "Summary",   "Conclusion"};
constexpr std::array<std::string_view, 5> kLatexMarkers = {"\\times", "\\text{", "\\frac{", "\\div", "\\cdot"};

struct LatexReplacement {
  std::string_view from;
  std::string_view to;
};
constexpr std::array<LatexReplacement, 9> kLatexReplacements = {{
    {"\\times", "\u00D7"}, {"\\div", "\u00F7"}, {"\\cdot", "\u00B7"}, {"\\approx", "\u2248"}, {"\\%", "%"},
    {"\\$", "$"}, {"\\,", " "}, {"^2", "\u00B2"}, {"^3", "\u00B3"},
}};
constexpr std::array<std::string_view, 3> kLatexWrappers = {"\\text{", "\\mathrm{", "\\textbf{"};

constexpr std::size_t kMathReach = 120;

// Lines at line feeds, a CR before the line feed dropped, no empty last line after a final one.
std::vector<std::string> answer_lines(std::string_view text) {
  std::vector<std::string> lines = shape::collect_lines(text);
  if (lines.size() > 1 && lines.back().empty() && text.ends_with('\n')) lines.pop_back();
  for (auto& line : lines)
    if (line.ends_with('\r')) line.pop_back();
  return lines;
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

bool is_heading_separator(char32_t c) {
  return c == U',' || c == U'.' || c == U' ' || c == U'-' || c == U';' || c == U'\u2014';
}

// Stage 1: a recognised heading as its own bold line, the rest of its line after it.
void push_heading_lines(std::string_view line, std::vector<std::string>& out) {
  const std::string_view body = trim_white_space_start(line);
  for (const auto heading : kTidyHeadings) {
    const std::string h(heading);
    for (const std::string& form : {"**" + h + "**", "**" + h + ":**", "**" + h + "**:"}) {
      if (!body.starts_with(form)) continue;
      out.push_back("**" + h + "**");
      std::string_view rest = body.substr(form.size());
      while (rest.starts_with(':')) rest.remove_prefix(1);
      rest = trim_white_space(rest);
      std::size_t skipped = 0;
      while (skipped < rest.size()) {
        const DecodedChar d = decode_char(rest, skipped);
        if (!is_heading_separator(d.ch)) break;
        skipped += d.len;
      }
      const bool separated = skipped > 0;
      rest = trim_white_space(rest.substr(skipped));
      if (!rest.empty()) out.push_back(separated ? shape::capitalise_first(rest) : std::string(rest));
      return;
    }
  }
  out.emplace_back(line);
}

bool is_math_text(std::u32string_view between) {
  if (between.find(U'\\') != std::u32string_view::npos || between.find(U'=') != std::u32string_view::npos) return true;
  bool letter = false;
  for (const char32_t c : between) {
    if (is_white_space(c)) return false;
    letter = letter || c == U'^' || is_alphabetic(c);
  }
  return letter;
}

// Stage 3: "$…$" mathematics made Unicode, "\$" made "$", lone dollars kept.
std::string inline_maths(std::string_view text) {
  const std::u32string chars = to_scalars(text);
  std::u32string out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c != U'$') {
      out += c;
      continue;
    }
    if (i > 0 && chars[i - 1] == U'\\') {
      out.back() = U'$';
      continue;
    }
    std::optional<std::size_t> close;
    for (std::size_t j = i + 1; j < chars.size() && j - i <= kMathReach && chars[j] != U'\n'; ++j)
      if (chars[j] == U'$') {
        close = j;
        break;
      }
    if (close && *close > i + 1) {
      const std::u32string_view between = std::u32string_view(chars).substr(i + 1, *close - i - 1);
      if (is_math_text(between)) {
        out += to_scalars(latex_to_unicode(from_scalars(between)));
        i = *close;
        continue;
      }
    }
    out += c;
  }
  return from_scalars(out);
}

// Stage 4: lines holding a LaTeX command made Unicode.
std::string latex_lines(const std::string& text) {
  const auto holds_marker = [](std::string_view line) {
    for (const auto marker : kLatexMarkers)
      if (line.find(marker) != std::string_view::npos) return true;
    return false;
  };
  if (!holds_marker(text)) return text;
  std::vector<std::string> lines = answer_lines(text);
  for (auto& line : lines)
    if (holds_marker(line)) line = latex_to_unicode(line);
  return joined_lines(lines);
}

// The last output line that is not blank, when it can take a fragment.
std::string* taking_line(std::vector<std::string>& out, std::size_t& index) {
  for (std::size_t i = out.size(); i-- > 0;) {
    const std::string_view trimmed = trim_white_space(out[i]);
    if (trimmed.empty()) continue;
    if (trimmed.starts_with('#') || is_bold_line(trimmed)) return nullptr;
    index = i;
    return &out[i];
  }
  return nullptr;
}

}  // namespace

bool is_bold_line(std::string_view line) {
  const std::string_view t = trim_white_space(line);
  return char_count(t) > 4 && t.starts_with("**") && t.ends_with("**") &&
         t.substr(2, t.size() - 4).find("**") == std::string_view::npos;
}

std::string latex_to_unicode(std::string_view text) {
  std::string out(text);
  for (const auto& r : kLatexReplacements) out = shape::replace_all(out, r.from, r.to);
  for (const auto wrapper : kLatexWrappers) {
    while (true) {
      const auto at = out.find(wrapper);
      if (at == std::string::npos) break;
      const auto close = out.find('}', at + wrapper.size());
      if (close == std::string::npos) break;
      out = out.substr(0, at) + out.substr(at + wrapper.size(), close - at - wrapper.size()) + out.substr(close + 1);
    }
  }
  constexpr std::string_view kFrac = "\\frac{";
  while (true) {
    const auto at = out.find(kFrac);
    if (at == std::string::npos) break;
    const auto middle = out.find("}{", at + kFrac.size());
    if (middle == std::string::npos) break;
    const auto close = out.find('}', middle + 2);
    if (close == std::string::npos) break;
    out = out.substr(0, at) + out.substr(at + kFrac.size(), middle - at - kFrac.size()) + "/" +
          out.substr(middle + 2, close - middle - 2) + out.substr(close + 1);
  }
  out = shape::replace_all(shape::replace_all(out, "\\left", ""), "\\right", "");
  std::erase(out, '{');
  std::erase(out, '}');
  return out;
}

std::string mend_broken_lines(std::string_view text) {
  std::vector<std::string> out;
  bool code = false;
  // A fragment joined to the line at `index` drops the blank output lines after it.
  const auto joined_at = [&](std::size_t index) { out.resize(index + 1); };
  for (const auto& line : answer_lines(text)) {
    const std::string_view t = trim_white_space(line);
    if (t.starts_with("```")) {
      code = !code;
      out.emplace_back(trim_white_space_end(line));
      continue;
    }
    if (code) {
      out.push_back(line);
      continue;
    }
    const bool fragment = !t.empty() && (t[0] == ',' || t[0] == '.' || t[0] == ':' || t[0] == ';') &&
                          (t.size() == 1 || t[1] == ' ');
    const bool single = !fragment && !t.empty() && decode_char(t, 0).len == t.size();
    if (!fragment && !single) {
      out.emplace_back(trim_white_space_end(line));
      continue;
    }
    std::size_t index = 0;
    std::string* previous = taking_line(out, index);
    if (single) {
      const char32_t c = decode_char(t, 0).ch;
      if (is_alphanumeric(c)) {
        if (c == U'A' || c == U'I' || c == U'O' || c == U'a' || !previous) {
          out.emplace_back(trim_white_space_end(line));
        } else {
          *previous = std::string(trim_white_space_end(*previous)) + " " + std::string(t);
          joined_at(index);
        }
      } else if ((c == U'!' || c == U'?') && previous && !ends_with_sentence_mark(*previous)) {
        *previous = std::string(trim_white_space_end(*previous)) + std::string(t);
        joined_at(index);
      }
      continue;
    }
    const char mark = t[0];
    const std::string_view rest = trim_white_space_start(t.substr(1));
    if (previous && !ends_with_sentence_mark(*previous)) {
      *previous = std::string(trim_white_space_end(*previous)) + mark + (rest.empty() ? "" : " " + std::string(rest));
      joined_at(index);
    } else if (previous) {
      if (!rest.empty()) {
        const std::string_view before = trim_white_space_end(*previous);
        const bool capital = before.ends_with('.') || before.ends_with('!') || before.ends_with('?');
        *previous = std::string(before) + " " + (capital ? shape::capitalise_first(rest) : std::string(rest));
        joined_at(index);
      }
    } else if (!rest.empty()) {
      out.push_back(shape::capitalise_first(rest));
    }
  }
  return joined_lines(out);
}

std::string tidy_answer_markdown(std::string_view answer) {
  std::vector<std::string> lines;
  for (const auto& line : answer_lines(answer)) push_heading_lines(trim_white_space_end(line), lines);
  return latex_lines(inline_maths(mend_broken_lines(joined_lines(lines))));
}

}  // namespace vireth::text::ask

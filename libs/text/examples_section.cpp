// Removal of the examples section of an answer.
#include "text/examples_section.h"

#include <optional>

#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

// The title of a bold heading line ("**Title:**" → "Title"), or nothing for any other line.
std::optional<std::string_view> bold_heading_title(std::string_view line) {
  const std::string_view t = trim_white_space(line);
  if (t.size() <= 4 || !t.starts_with("**") || !t.ends_with("**")) return std::nullopt;
  std::string_view title = t;
  while (!title.empty() && title.front() == '*') title.remove_prefix(1);
  while (!title.empty() && title.back() == '*') title.remove_suffix(1);
  while (!title.empty() && title.back() == ':') title.remove_suffix(1);
  return title;
}

bool is_examples(std::string_view title) {
  constexpr std::string_view kExamples = "examples";
  if (title.size() != kExamples.size()) return false;
  for (std::size_t i = 0; i < title.size(); ++i) {
    char c = title[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExamples[i]) return false;
  }
  return true;
}

}  // namespace

std::string drop_examples_section(std::string_view text) {
  std::string out;
  bool skipping = false;
  bool first = true;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t to = text.find('\n', from);
    const bool last = to == std::string_view::npos;
    if (last) to = text.size();
    std::string_view line = text.substr(from, to - from);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    from = to + 1;

    bool keep = !skipping;
    if (const auto title = bold_heading_title(line)) {
      skipping = is_examples(*title);
      keep = !skipping;
    }
    if (keep) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    if (last) break;
  }
  out.erase(trim_white_space_end(out).size());
  return out;
}

}  // namespace vireth::text

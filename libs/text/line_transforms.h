// The line and list transforms of a plain text (transform kinds 11 and up): bullets, numbering,
// sorting, reversing, de-duplicating, dropping blank lines and tidying the spacing in lines.
// Existing list markers are recognised so that a list is re-marked instead of marked twice.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_transforms.h"

namespace vireth::text {

// A line split at its list marker; `content` is the whole rest when there is no marker.
struct ListMarker {
  std::string_view indent;   // the line's leading whitespace
  std::string_view content;  // after the marker and the whitespace that follows it
  bool numbered = false;     // the marker was 1 to 3 digits and "." or ")"
};

// One non-blank line with its sort key (compared byte by byte).
struct SortItem {
  std::string key;
  std::string line;
};

// Applies a line transform (kinds 11 to 255; 17 and above tidy the spacing) to a whole text.
std::string apply_line_transform(TransformKind kind, std::string_view text);

ListMarker parse_list_marker(std::string_view line);

// A blank line unchanged; any other line as indent + marker + content.
std::string prefix_line(std::string_view line, std::string_view marker);

// (key, line) for each non-blank line, in order: the content lower-cased, without accents.
std::vector<SortItem> line_sort_keys(std::span<const std::string> lines);

// Renumbers 1., 2., … when every non-blank line is a numbered item; otherwise unchanged.
std::vector<std::string> renumber_lines(std::vector<std::string> lines);

}  // namespace vireth::text

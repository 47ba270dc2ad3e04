// Which character formats an HTML fragment applies to its visible text, and the plain text and
// HTML that the voice-command paths paste for an edited text. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/markdown.h"
#include "textops/format_flags.h"

namespace vireth::textops {

struct FormatVerdict {
  FormatFlags all;  // the format covers every visible run
  FormatFlags any;  // it covers at least one
  bool operator==(const FormatVerdict&) const = default;
};

struct PastePayload {
  std::string plain;
  std::optional<std::string> html;
  bool names_formats = false;  // the marks name a format but no HTML was built
  bool html_built = false;     // the HTML was made here from marks or Markdown
};

FormatVerdict apply_format_actions(std::string_view html);
PastePayload escape_html_for_paste(text::TextTarget target, bool allow_html, std::string_view text,
                                   std::string_view source);

// One CSS property of a style attribute value, as written; none when absent.
std::optional<std::string> css_property(std::string_view style, std::string_view name);

}  // namespace vireth::textops

// A format style rendered in the markup the target application takes: HTML for rich targets,
// marker characters for chat, Markdown, or nothing for plain targets. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "dictation/spoken_command/outcome.h"

namespace vireth::command {

struct FormattedText {
  std::string text;
  std::optional<std::string> html;
  bool operator==(const FormattedText&) const = default;
};

// "&", "<", ">" escaped and line feeds as "<br>".
std::string escape_html_lines(std::string_view text);

// `markup_style` as AppFormatProfile's (values above 3 behave as plain); `style` a format style
// 0 to 8. `existing_html`, the text's current HTML form, is used inside inline tags or dropped.
// Fails with outcome::kNoFormattingInline when the target cannot show the style inline.
std::expected<FormattedText, OutcomeCode> render_format_style(std::uint8_t markup_style, bool rich_paste,
                                                              std::uint8_t style, std::string text,
                                                              std::optional<std::string> existing_html);

}  // namespace vireth::command

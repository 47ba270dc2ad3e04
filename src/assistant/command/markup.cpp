// Formatting in the target's markup (see markup.h).
#include "assistant/command/markup.h"

#include <array>

#include "dictation/spoken_command/action_words.h"
#include "text/format_marks.h"
#include "text/markdown.h"
#include "text/text_edits.h"
#include "text/text_transforms.h"

namespace vireth::command {
namespace {

std::string in_tag(std::string_view tag, std::string_view content) {
  std::string out;
  out.reserve(content.size() + 2 * tag.size() + 5);
  out.append("<").append(tag).append(">").append(content).append("</").append(tag).append(">");
  return out;
}

std::unexpected<OutcomeCode> cannot_show() { return std::unexpected(outcome::kNoFormattingInline); }

}  // namespace

// The escaping of HTML element content is one rule for the whole program.
std::string escape_html_lines(std::string_view text) { return text::escape_html_text(text); }

std::expected<FormattedText, OutcomeCode> render_format_style(std::uint8_t markup_style, bool rich_paste,
                                                              std::uint8_t style, std::string text,
                                                              std::optional<std::string> existing_html) {
  const std::uint8_t g = markup_style > kMarkupPlain ? kMarkupPlain : markup_style;
  if (style <= 3) {  // bold, italic, underline, strikethrough
    if (g == kMarkupRich) {
      if (!rich_paste) return cannot_show();
      constexpr std::array<std::string_view, 4> kTags = {"b", "i", "u", "s"};
      std::string inner = existing_html ? std::move(*existing_html) : escape_html_lines(text);
      return FormattedText{std::move(text), in_tag(kTags[style], inner)};
    }
    if (g == kMarkupChat) {
      auto marked = text::format_kind_text(static_cast<text::FormatKind>(style), text);
      if (!marked) return cannot_show();
      return FormattedText{std::move(*marked), std::nullopt};
    }
    if (g == kMarkupMarkdown) {
      constexpr std::array<std::string_view, 4> kMarks = {"**", "*", "", "~~"};
      if (kMarks[style].empty()) return cannot_show();
      return FormattedText{std::string(kMarks[style]) + text + std::string(kMarks[style]), std::nullopt};
    }
    return cannot_show();
  }
  if (style == 4 || style == 5) {  // heading, subheading
    if (g == kMarkupRich) {
      if (!rich_paste) return cannot_show();
      std::string html = in_tag(style == 4 ? "h1" : "h2", escape_html_lines(text));
      return FormattedText{std::move(text), std::move(html)};
    }
    if (g == kMarkupMarkdown) return FormattedText{(style == 4 ? "# " : "## ") + text, std::nullopt};
    return cannot_show();
  }
  if (style == 6 || style == 7) {  // bullets, numbering
    FormattedText out{text::apply_text_transform(style == 6 ? text::TransformKind::Bullets : text::TransformKind::Numbered,
                                                 text),
                      std::nullopt};
    if (g == kMarkupRich && rich_paste) out.html = text::markdown_to_html(out.text);
    return out;
  }
  if (style == 8) return FormattedText{std::move(text), std::nullopt};  // clear formatting
  return cannot_show();
}

}  // namespace vireth::command

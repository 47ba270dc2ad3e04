// Format marks in text returned by the language model: HTML tags such as <b> or <br>, a few
// entities, backslash escapes and Markdown emphasis, read into a flat list of segments (text,
// format on, format off, line break). Marks that stood literally in the source text (the text
// the model was given) are not read as marks. Also the chat mark of one format around a text.
// Pure functions on UTF-8 text, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text {

enum class FormatKind : std::uint8_t {
  Bold = 0,
  Italic = 1,
  Underline = 2,
  Strikethrough = 3,
};

// One piece of a read text. Open and Close need not pair up: consumers accept unbalanced lists.
struct FormatSegment {
  enum class Type : std::uint8_t { Text, Open, Close, Break };
  Type type = Type::Text;
  FormatKind kind = FormatKind::Bold;  // Open, Close
  std::string text;                    // Text

  friend bool operator==(const FormatSegment&, const FormatSegment&) = default;
};

// HTML tags, seven entities and backslash escapes.
std::vector<FormatSegment> tokenize_html_marks(std::string_view text, std::string_view source);
// tokenize_html_marks, then Markdown emphasis inside every Text segment.
std::vector<FormatSegment> tokenize_format_marks(std::string_view text, std::string_view source);
// Appends the segments of one text piece with its Markdown emphasis read; `depth` is 0 at the top.
void parse_emphasis_marks(std::string_view piece, std::string_view source,
                          std::vector<FormatSegment>& out, int depth);

// Text segments joined, each Break as "\n".
std::string format_segments_to_text(const std::vector<FormatSegment>& segments);
std::string strip_html_marks(std::string_view text, std::string_view source);
std::string strip_format_marks(std::string_view text, std::string_view source);
// The distinct kinds that some Open segment carries, in order of first appearance.
std::vector<FormatKind> used_format_kinds(std::string_view text, std::string_view source);

// The text with each non-blank line's core between the chat mark of `kind` ("*" bold, "_"
// italic, "~" strikethrough), white space kept outside; none for underline, another code, or a
// text without a core.
std::optional<std::string> format_kind_text(FormatKind kind, std::string_view text);

}  // namespace vireth::text

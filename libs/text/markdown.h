// A small Markdown reader with three writers: HTML for rich paste, plain text (marks removed,
// list markers kept) and chat marks (*bold*, _italic_, ~strike~, `code`). Also the test whether a
// text reads as Markdown at all and the choice of payloads for a paste by target style.
// Known subset: blank lines, fenced code, thematic breaks, ATX headings, flat bullet and ordered
// items, paragraphs; inline links, backslash escapes, code spans, bold, italic, strikethrough.
// Pure functions on UTF-8 text, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text {

// The style a paste must have. Values above Plain are read as Plain.
enum class TextTarget : std::uint8_t {
  Rich = 0,       // HTML where the text reads as Markdown
  ChatMarks = 1,  // chat marks
  Markdown = 2,   // the text as written
  Plain = 3,
};

// The kind of one line; the views are slices of the line.
struct MarkdownLine {
  enum class Kind : std::uint8_t { Blank, Fence, Rule, Heading, Bullet, Ordered, Text };
  Kind kind = Kind::Text;
  int level = 0;            // Heading: 1 to 6
  std::string_view indent;  // Bullet, Ordered: the line's leading white space
  std::string_view marker;  // Ordered: the digits with their "." or ")"
  std::string_view text;    // Heading, Bullet, Ordered: the item text; Text: the whole line
};

// One inline node.
struct MarkdownInline {
  enum class Kind : std::uint8_t { Text, Bold, Italic, Strike, Code, Link };
  Kind kind = Kind::Text;
  std::string text;                      // Text (escapes resolved), Code (raw)
  std::vector<MarkdownInline> children;  // Bold, Italic, Strike, Link (the link text)
  std::string url;                       // Link
  bool safe = false;                     // Link: an http, https or mailto URL

  friend bool operator==(const MarkdownInline&, const MarkdownInline&) = default;
};

// What a paste writes: always plain text, and HTML when the target calls for it.
struct PastePayload {
  std::string plain;
  std::optional<std::string> html;
};

std::string markdown_to_html(std::string_view text);
// Plain text, or with `chat_marks` the chat-mark form. Line ends follow the input ("\r\n" when
// the input holds one, else "\n").
std::string markdown_to_text(std::string_view text, bool chat_marks);
// True for a text with a fence or heading, with any inline mark, or with two or more list items.
bool looks_like_markdown(std::string_view text);
// The HTML that copying an answer puts on the clipboard beside its plain text: the answer's HTML
// without the document editor's marker; none for a text that does not look like Markdown.
std::optional<std::string> markdown_copy_html(std::string_view text);
PastePayload markdown_paste_payload(TextTarget target, bool allow_html, std::string_view text);

MarkdownLine classify_markdown_line(std::string_view line);
// After leading white space: ASCII digits followed by ". ", or "• " (a line of a dictated list).
bool starts_with_list_marker(std::string_view line);
// The nodes of chars [start, end); tests of the characters around a delimiter read the whole
// array.
std::vector<MarkdownInline> parse_markdown_inline(std::u32string_view chars, std::size_t start,
                                                  std::size_t end);

// Escaping for HTML element content: " & ' < > become entities.
std::string escape_html(std::string_view text);

}  // namespace vireth::text

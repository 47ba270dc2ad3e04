// Stand-in for the Markdown services of dictation text cleanup until that subsystem is built: the
// Markdown test, the plain-text rewrite, the HTML conversion and the removal of document guids,
// covering headings, list items, emphasis, inline code and links.
#pragma once

#include <string>
#include <string_view>

namespace vireth::transcription {

// Whether the text has Markdown formatting that calls for an HTML flavour.
bool has_markdown(std::string_view text);
// The text rewritten for plain-text targets: list items as "- " lines, no markers, no HTML tags.
std::string markdown_to_plain_text(std::string_view text, bool keep_numbers);
// The text as HTML: headings, lists, paragraphs, emphasis, code and links; text escaped.
std::string markdown_to_html(std::string_view text);
// Removes every id attribute whose value begins "docs-internal-guid-", name to closing quote.
std::string strip_docs_guid(std::string_view html);

}  // namespace vireth::transcription

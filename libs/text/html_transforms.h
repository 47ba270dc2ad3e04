// Text transforms inside HTML: a character transform run over the text of an HTML fragment with
// its markup, comments, scripts and entities left intact; the letter case of one text given to
// another (plain or HTML); the removal of docs-internal-guid identifiers from copied rich text;
// and the title-case rule of the character transforms. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_transforms.h"

namespace vireth::text {

// Runs the character transform `kind` (a TransformKind code, passed through unchanged) over the
// text of an HTML fragment and writes the fragment back: markup is copied verbatim, an entity
// whose character is unchanged keeps its entity text, every other changed character is escaped
// (non-ASCII as "&#x…;"). None when the fragment cannot be read: a comment without "-->", a
// CDATA section without "]]>", a tag without its closing ">", or a script or style element
// without its closing tag.
std::optional<std::string> transform_html_text(std::uint32_t kind, std::string_view html);

// The text with the letters of `target`, which must hold the same letters in the same order up
// to case; spacing, punctuation and (with `markup`) tags and entities of the text are kept.
// None when the letters do not correspond.
std::optional<std::string> apply_letter_case(std::string_view text, std::string_view target,
                                             bool markup);

// The HTML without its id="docs-internal-guid-…" attributes (the space before each stays).
std::string strip_docs_guid(std::string_view html);

// The title-case rule: for every word whose `skip` flag is false, rewrites the outputs of its
// characters. Consecutive words with the same segment number form a run; a small word ("of",
// "the", …) that is neither first nor last in its run is written in lower case; in any other
// word the first letter (unless a letter or digit came before it in the word) is upper-cased
// and the rest lower-cased in context. `out` holds one string per character, filled by the
// caller; outputs of skipped words and of characters outside words are left as they are.
void title_case_words(std::u32string_view chars, std::span<const TransformWord> words,
                      const std::vector<bool>& skip, std::vector<std::string>& out);

}  // namespace vireth::text

// Small helpers of the meaning answers: a dictionary gloss split into its definition and quoted
// examples, whether an example sentence really uses the term it illustrates, and whether a text
// already ends with a sentence mark. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::ask {

struct GlossParts {
  std::string definition;
  std::vector<std::string> examples;
};

// A gloss is a definition followed by examples, each written `; "sentence"`.
GlossParts split_gloss(std::string_view gloss);

// True when every content word of the term (function words left out) matches a word of the
// example: equal, forms of one irregular verb, or a long enough common start.
bool example_uses_term(std::string_view example, std::string_view term);

// True when the text, after white space and closing quotes, stars, brackets and underscores at its
// end, ends with . ! ? ; : or a comma.
bool ends_with_sentence_mark(std::string_view text);

}  // namespace vireth::text::ask

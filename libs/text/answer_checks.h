// Whether a model's reply to a spoken edit instruction can be used as the edit: the fixed
// cannot-transform answer, refusals, echoes of the instruction, talk about the answer, and
// replies that kept too little of the text's content words.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text {

// True when the reply, after white space and leading quote characters, begins with the exact
// bytes "CANNOT_TRANSFORM".
bool is_cannot_transform_reply(std::string_view reply);

// True when the reply may be used as the edit of `source` made on `instruction`.
bool answer_keeps_content(std::string_view source, std::string_view reply, std::string_view instruction);

// The distinct content-word keys of a text (at most four characters each), in order of first
// appearance.
std::vector<std::string> content_word_keys(std::string_view text);

// The folded words of an instruction: runs of letters, digits and hyphens.
std::vector<std::string> instruction_words(std::string_view instruction);

// Whether one of the words is in a 24-word table (the format and tone words).
bool has_any_word(std::span<const std::string> words, std::span<const std::string_view> table);

// Whether one of the instruction words asks for an extract (a summary, notes, a title ...).
bool asks_for_extract(std::span<const std::string> words);

}  // namespace vireth::text

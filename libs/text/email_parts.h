// The parts of an e-mail written around the message itself: the greeting that opens it, the
// closing phrase, a signature name, and template placeholders a model leaves behind.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vireth::text {

// The closing phrases, compared whole with keep_words_lower of a trimmed line.
extern const std::array<std::string_view, 19> kClosingPhrases;

// The text begins with the word (exact bytes) and no letter or digit follows it.
bool starts_with_word(std::string_view text, std::string_view word);

// The greeting word a line opens with (lower case, as listed) and the rest of the line, trimmed
// and without trailing , . ! : ; characters.
std::optional<std::pair<std::string_view, std::string>> leading_greeting(std::string_view line);

// Splits "hi Sam, thanks for the update." into "hi Sam,", an empty line and "Thanks for the
// update." when the line at `index` holds a greeting and the start of the message.
void split_greeting_line(std::vector<std::string>& lines, std::size_t index);

// The letters, digits and white space of a text, in order, lower-cased.
std::string keep_words_lower(std::string_view text);

// The words of the text without the titles and group words of an addressee.
std::vector<std::string> addressee_words(std::string_view text);

// The line is a closing phrase ("Best regards,", "Thanks!").
bool find_sign_off(std::string_view line);

// The text holds a bracketed template placeholder such as "[Your Name]".
bool has_placeholder(std::string_view text);

// The sentences of a line: each ends after a "." "!" or "?" followed by white space; the last one
// runs to the end of the line.
std::vector<std::string_view> cut_sentences(std::string_view line);

// The line without its sentences that hold a placeholder.
std::string drop_placeholder_sentences(std::string_view line);

// The trimmed name when it has 1 to 40 characters, all letters or one of space ' ’ - . ; else none.
std::optional<std::string> short_name_text(const std::optional<std::string>& name);

// The text with its first character in upper case (which may be more than one character).
std::string capitalise_text(std::string_view text);

// The lines of a text split at line feeds, a carriage return before a line feed dropped.
std::vector<std::string> split_lines_crlf(std::string_view text);

}  // namespace vireth::text

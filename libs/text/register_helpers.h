// Small judgements around a model call on a message: its register (professional, casual or
// neither), the forms of address of French, Spanish, Portuguese and German text, whether a text
// already opens like an e-mail, and the Spanish opening question and exclamation marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vireth::text {

// 0 professional, 1 casual, 2 no clear register.
std::uint8_t detect_register(std::string_view text);

// (informal, formal) forms of address of a text in the named language; (0, 0) for any other.
std::pair<std::size_t, std::size_t> address_form_counts(std::string_view language, std::string_view text);

// Whether `second` keeps the form of address of `first`.
bool address_form_kept(std::string_view language, std::string_view first, std::string_view second);

// The text's first line is a subject line or opens with a greeting.
bool opens_like_email(std::string_view text);

// The first three characters of the word, lower-cased and folded.
std::string folded_prefix3(std::string_view text);

// Appends the piece to `output`, with "¿" or "¡" in front of a question or exclamation that
// lacks it, and empties the piece.
void add_spanish_opening_mark(std::string& piece, std::string& output);

}  // namespace vireth::text

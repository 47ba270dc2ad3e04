// Names in drafted letters: the greeting and the signature of a letter written by the language
// model are checked against the names the user actually gave (the request, a context text and
// the user's own name); an invented greeting name gives way to a neutral greeting and invented
// signature names are removed. Pure functions; callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text {

// The letter with unsupported greeting and signature names replaced or removed; exactly the
// input when nothing needed changing.
std::string names_in_letter(std::string_view letter, std::string_view request, std::string_view context,
                            const std::optional<std::string>& full_name);

// The user's first name from the full name in the settings, as written; nothing when there is
// no usable first word (2 to 30 letters, not an account word such as "admin").
std::optional<std::string> first_name_guess(const std::optional<std::string>& full_name);

// A sign-off phrase at the start of a line: its length in bytes and the rest of the trimmed line.
struct SignOff {
  std::size_t phrase_length;
  std::string rest;
};
std::optional<SignOff> match_sign_off(std::string_view line);

// Whether a signature name is the user's first name or was given in the request after a signing
// keyword ("sign it from …", "signed by …").
bool name_is_allowed(std::string_view name, std::string_view request, const std::optional<std::string>& full_name);

// The lower-case words of a text: runs of letters, digits, "-" and "'", without hyphens and
// apostrophes at either end.
std::vector<std::string> letter_words(std::string_view text);

}  // namespace vireth::text

// Letters and e-mails as a language model writes them, with bracketed blanks such as
// "[Your Name]" or "[Date]": each blank is filled with the user's name, turned into a plain phrase
// ("the company"), or removed together with what depends on it (a date's preposition, the
// sentence, the line); a greeting to an unknown person becomes "Dear Sir or Madam,". Lines
// without blanks pass unchanged. Pure function; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireth::text::shape {

// The text line by line (lines joined with "\n", no final line break); the name counts only
// when, trimmed, it has 1 to 40 bytes.
std::string shape_letter(std::string_view text, const std::optional<std::string>& user_name);

}  // namespace vireth::text::shape

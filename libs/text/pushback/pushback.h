// The user's challenge of an answer ("are you sure?", "that's wrong") and the re-checked reply:
// the challenge test, the yes-or-no verdict an answer opens with, the stance phrase a re-checked
// answer opens with, the reply's opener, and the plain forms two answers are compared in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::text::pushback {

enum class AnswerVerdict : std::uint8_t { negative, positive, none };

// The opener the Ask mode gives an answer that stands after a challenge.
inline constexpr std::string_view kStandsOpener = "Yes, I'm sure.";

// Whether the text challenges the previous answer.
bool is_pushback(std::string_view text);

// The verdict the answer's first sentence opens with ("No, it's a myth." is negative).
AnswerVerdict answer_verdict(std::string_view answer);
// The same verdict as the pushback's sources weigh it: true for a negative one ("no", "it's a
// myth", "not quite"), false for a positive one, none when the answer opens with neither.
std::optional<bool> verdict_is_negative(std::string_view answer);

// The answer (trimmed) without the stance phrase it opens with ("yes, i'm sure: ...").
std::string strip_stance_phrase(std::string_view answer);

// "I checked again: " or "I got that wrong. " and the body, trimmed, its first letter a capital.
std::string pushback_reply_opener(bool checked_again, std::string_view body);

// The ASCII digits of the text, in order.
std::string answer_digits(std::string_view text);

// The answer as one plain line: no "*", "_" or "#", line feeds made blanks, at most 500 characters.
std::string strip_markdown_marks(std::string_view text);

}  // namespace vireth::text::pushback

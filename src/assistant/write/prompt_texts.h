// The fixed English texts of the Write prompts, each used as one piece.
#pragma once

#include <array>
#include <string_view>

#include "text/talk/request_kind.h"

namespace vireth::command::write {

inline constexpr std::string_view kFactsRule =
    "Facts: use only what the user said. Never add a reason, excuse, event, plan, date, time, day, place, number, "
    "amount, name or detail the user did not give (if they do not say why, do not say why; if they do not say when, "
    "do not say when). Connect and phrase the user's own points naturally instead. Refer to anyone the user did not "
    "name by who they are (my sister, the bride, your manager), never by an invented name or a placeholder in "
    "brackets. Keep every date and number exactly as the user said it (\"until the 24th\" stays \"until the "
    "24th\").";

inline constexpr std::string_view kWritingStandard =
    "WRITING STANDARD: Write as a skilled native writer of the output language would: correct grammar, natural "
    "idiom, correct punctuation and spelling, matched to the purpose (email, message, document or script). Keep the "
    "meaning, and every name, number, date and link exactly. Add no facts. No filler and no clichés.";

inline constexpr std::string_view kBritishSpelling =
    "When the output is English, use British spelling (colour, organise, centre).";
inline constexpr std::string_view kAmericanSpelling =
    "When the output is English, use American spelling (color, organize, center).";

inline constexpr std::string_view kSubjectRule =
    "The subject: 3 to 7 words and at most 50 characters; the key point first (what, then when if the user said "
    "when); specific to this email; only facts the user said (never a reason, date, place or name the user did not "
    "give, and never a placeholder in square brackets); the tone of the email (warm and natural for a friend or "
    "family, crisp and professional for work); when the recipient must do something, start with what they must do "
    "(for example \"Please review: …\" or \"Quick question about …\"); the same language as the email.";

inline constexpr std::string_view kListRule =
    "An agenda, steps, a checklist or any list of items is written as a list: one item per line, each line starting "
    "with \"- \" (or \"1. \", \"2. \" for steps in order).";

inline constexpr std::string_view kJokeRule =
    "This text is a joke: only the joke (two short ones when jokes are asked for), a setup and a punchline in 1 to 6 "
    "lines, warm, clever and clean. No title, no heading, no lead-in such as \u201cHere's a joke\u201d, no "
    "explanation. Never make an ethnic group, tribe, religion, gender or disability the butt of it.";

// The rule of each creative kind, in the order of the kinds (joke to names).
inline constexpr std::array<std::string_view, 10> kKindRules = {
    kJokeRule,
    kJokeRule,
    "This text is a riddle: the riddle, then a blank line, then \u201cAnswer: \u201d and the answer. No title, no "
    "explanation.",
    "This text is a poem: only the poem (a title is optional), 4 to 16 lines unless another length is asked for.",
    "This text is a story: only the story, 120 to 300 words unless another length is asked for.",
    "This text is a toast or a short speech: 80 to 160 words, warm, personal and easy to say aloud.",
    "This text is a wish or a message for an occasion: 1 to 4 sentences, ready to send (condolences gentle, with no "
    "jokes).",
    "This text is a prayer or blessing: respectful, in the tradition asked for, 4 to 10 lines.",
    "This text is slogans: 5 numbered options, one per line.",
    "This text is names: 8 numbered options, each with a reason of 3 to 6 words.",
};

// The place of a creative kind's rule in `kKindRules` (the creative kinds are consecutive).
inline std::size_t kind_rule_index(text::talk::RequestKind kind) {
  return static_cast<std::size_t>(kind) - static_cast<std::size_t>(text::talk::RequestKind::joke);
}

}  // namespace vireth::command::write

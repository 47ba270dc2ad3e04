// The fixed English texts of the Write prompts, each used as one piece.
#pragma once

#include <string_view>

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

}  // namespace vireth::command::write

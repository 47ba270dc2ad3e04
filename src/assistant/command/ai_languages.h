// Translations the AI editor is not used for (they go to the Ask page), the languages whose
// translations the user is asked to check, the slot that tells the command runner which language
// was not ready, and the user's English spelling variety for edited text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::command {

// The language of a translation the editor is not used for: the exact "Translate it into X."
// form with X on the not-ready list, or, for an instruction that reads as a translation, its
// first word on that list (first letter upper-cased).
std::optional<std::string> not_ready_translation_target(std::string_view instruction);

// Whether a language (trimmed, folded) is one whose translations the user is asked to check.
bool is_check_language(std::string_view language);

// Opens the Ask page on "Translate into <language>" with the text, and leaves the language in
// the slot for the command runner. Returns the language.
using OpenAskPage = std::function<void(std::string_view language, std::string_view text)>;
std::string hand_translation_to_ask(const OpenAskPage& open_ask_page, std::string_view language,
                                    std::string_view text);

// Takes the language out of the slot; none when it is empty.
std::optional<std::string> read_command_slot();

// The text in the user's English spelling variety when it reads as English, else unchanged.
std::string apply_english_variety(std::string_view text, bool american);

}  // namespace vireth::command

// The language values the settings commands accept: the dictation languages the pages' language
// list offers (their codes, "auto" among them), and the form of a language tag for the pages' own
// language.
//
// Thread rules: constant data; every function may be called from any thread.
#pragma once

#include <span>
#include <string_view>

namespace vireth::commands {

// The 103 codes of the dictation language table, in its order ("auto", "en", "zh", "zh-Hans", ...).
std::span<const std::string_view> dictation_language_codes();
bool is_dictation_language(std::string_view code);

// "en", "pt-BR", "zh_Hant", "EN-gb": a primary subtag of 2 to 8 letters, then subtags of 1 to 8
// letters or digits after "-" or "_", at most 35 bytes in all; the empty text (none chosen, the
// system's language decides) too.
bool is_language_tag(std::string_view text);

}  // namespace vireth::commands

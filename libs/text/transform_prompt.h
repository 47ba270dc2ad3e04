// The system prompts that steer a model through a spoken-instruction rewrite and through the
// polish of a translation, and the per-language writing notes added to translation prompts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireth::text {

// The writing standard, one blank and the American or British spelling line.
std::string writing_standard_block(bool american);

// The seven lines of the free-form rewrite prompt, closed by the American or British spelling line.
std::string transform_system_prompt(bool american);

// The four lines of the native copy-editor pass for the named language (trimmed), with the
// language's note after the last line when it has one.
std::string translation_polish_prompt(std::string_view language);

// The writing note of a language name (folded, compared whole), or none.
std::optional<std::string_view> language_style_note(std::string_view language);

}  // namespace vireth::text

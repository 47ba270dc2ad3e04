// Filler-word and stutter removal of a transcript: "uh", "hmm", "euh", "äh", "хм" and the like
// go, with the capitals and full stops around them repaired; runs of three or more repeated words
// are collapsed. Patterns see Unicode words (PCRE2 with Unicode properties). Pure functions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::actions {

// The built-in filler words for an app language, chosen by its base language ("pt-BR" → "pt").
std::span<const std::string_view> builtin_filler_words(std::string_view app_language);

// Whether the text, after its closing quotes and brackets, ends with ".", "!" or "?".
bool ends_with_sentence_end(std::string_view text);

// The word without non-alphanumeric characters at either end, lower-cased.
std::string stutter_key(std::string_view word);

// Removes the fillers (the custom list when present, else the built-in list of the language),
// collapses stutters and normalises white space.
std::string remove_fillers_and_stutters(std::string_view text, std::string_view app_language,
                                        const std::optional<std::vector<std::string>>& custom_filler_words);

}  // namespace vireth::actions

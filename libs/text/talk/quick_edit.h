// Everyday forms of the edit commands ("check for typos", "un-bold it", "cut it down", "too much
// caps") put into the canonical commands the edit recogniser knows.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/edit_catalogue.h"

namespace vireth::text::talk {

// The folded words of a text without the name forms and "ok", "pls", "hey", "abeg", "okay",
// "please", joined with single blanks ("hey Vireth ok fix this please" gives "fix this").
std::string quick_edit_words(std::string_view text);

// The remove-capitals step when the words ask to take the capitals off in an everyday form.
std::optional<EditRecognition> caps_complaint(std::span<const std::string> words);

// The canonical command of an everyday phrasing, or nothing.
std::optional<std::string_view> quick_edit_phrase(std::span<const std::string> words);

// A request read as an edit: its everyday form put into the canonical command, else the edit
// recogniser's steps (known or not) or quick command for the text as given; nothing otherwise.
std::optional<EditRecognition> parse_quick_edit(std::string_view text);

}  // namespace vireth::text::talk

// The word helpers the talk rules share: the words of a text, politeness phrases taken off the
// front of a request, the strict edit recogniser, a word-run test, and the command-starter table.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/edit_catalogue.h"

namespace vireth::text::talk {

// The words with which a spoken command or question may begin.
extern const std::array<std::string_view, 115> kCommandStarters;

// The folded words of a text (the words of its talk tokens), in order.
std::vector<std::string> talk_words(std::string_view text);

// The words after the politeness and filler phrases at the front ("can you please", "just",
// "help me" unless a planning verb follows it); at least one word always stays.
std::span<const std::string> strip_leading_fillers(std::span<const std::string> words);

// The recognised edit when it is a quick command or steps that are all known to the edit
// catalogue; nothing otherwise.
std::optional<EditRecognition> recognise_known_edit(std::string_view text);

// Whether the words of b occur as consecutive words of a (false when b has no words).
bool contains_word_run(std::string_view a, std::string_view b);

}  // namespace vireth::text::talk

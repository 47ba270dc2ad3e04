// The edit-command services the talk rules build on, under the names the talk rules use for
// them: the sound-alike form of a text, the whole-utterance mis-hearing table, the Double
// Metaphone key, the edit recogniser and the edit catalogue. Each is built once in its own
// header; here it is only named.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/double_metaphone.h"
#include "text/edit_catalogue.h"
#include "text/edit_command.h"
#include "text/sound_alike.h"

namespace vireth::text::talk {

using text::double_metaphone;
using text::edit_command_from_label;
using text::edit_command_instruction;
using text::phonetic_alike;
using text::recognise_edit_command;

// The canonical command a whole utterance stands for when it is a known mis-hearing of one.
inline std::optional<std::string> lookup_misheard_command(std::string_view text) {
  return repair_misheard_command(text);
}

}  // namespace vireth::text::talk

// Helpers the voice commands use on a plan of edit steps: the translation step an action asks
// for, and whether a plan translates into one of the listed African languages (the run records
// that flag). The run order of a plan is `order_edit_commands` (text/edit_order.h). Pure.
#pragma once

#include <string_view>

#include "text/edit_catalogue.h"

namespace vireth::text::pushback {

// The instruction "Translate it into <language>." with the register of the other rewrites.
EditStep translation_step(std::string_view language);

// True for Yoruba, Igbo, Hausa, Swahili, Zulu, Amharic, Twi and their listed other names,
// compared after trimming and folding accents and case.
bool is_flagged_translation_language(std::string_view language);

}  // namespace vireth::text::pushback

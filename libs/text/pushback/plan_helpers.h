// Helpers the voice commands use on a plan of edit steps: the run order of its steps, the
// translation step an action asks for, and whether a plan translates into one of the listed
// African languages (the run records that flag). Pure.
#pragma once

#include <string_view>
#include <vector>

#include "text/edit_catalogue.h"

namespace vireth::text::pushback {

// The steps in run order, spoken order kept among equals: rewrites and other instructions,
// translations, the plain edits (code-style and line transforms among them), case changes, and
// formatting (switches, bullets and numbering, a formatted phrase) last.
std::vector<EditStep> order_plan_steps(std::vector<EditStep> steps);

// The instruction "Translate it into <language>." with the register of the other rewrites.
EditStep translation_step(std::string_view language);

// True for Yoruba, Igbo, Hausa, Swahili, Zulu, Amharic, Twi and their listed other names,
// compared after trimming and folding accents and case.
bool is_flagged_translation_language(std::string_view language);

}  // namespace vireth::text::pushback

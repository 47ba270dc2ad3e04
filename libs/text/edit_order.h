// The execution order of a list of edit commands: AI instructions first, then translations, text
// edits, case and text transforms, and formatting last; spoken order within a class. Pure.
#pragma once

#include <cstdint>
#include <vector>

#include "text/edit_catalogue.h"

namespace vireth::text {

// 0 instruction, 1 translation, 2 text edit, 3 transform, 4 formatting (format steps, format
// phrase, and the bullets and numbering transforms).
std::uint8_t edit_command_class(const EditStep& command);

// The commands sorted by class, stable within a class.
std::vector<EditStep> order_edit_commands(std::vector<EditStep> commands);

}  // namespace vireth::text

// A model answer in the form the answer card shows, by the question's task kind: line ends and
// section labels made one form, lines mended, the chatter, joke labels, long lists and invented
// helpline numbers trimmed, enclosing quotes of a creative piece and extra blank lines removed.
// Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "text/shape/ask_task.h"

namespace vireth::text::shape {

// Empty for an empty or blank answer.
std::string shape_answer(AskTask kind, std::string_view answer);

}  // namespace vireth::text::shape

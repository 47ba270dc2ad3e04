// Removal of the "**Examples**" section from an answer text written by the language model.
#pragma once

#include <string>
#include <string_view>

namespace vireth::text {

// Drops every line from a bold heading titled "examples" (any ASCII case, trailing colons
// ignored) up to the next bold heading, which stays. Lines are joined with "\n" (CR LF becomes
// LF) and trailing white space is removed.
std::string drop_examples_section(std::string_view text);

}  // namespace vireth::text

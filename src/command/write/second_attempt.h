// What the writer does when the checks find problems in a written text: the correction note sent
// with the second request, and the clean-ups of the kept text (sentences built on invented
// details, placeholder sentences). Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "command/write/written_checks.h"

namespace vireth::command::write {

// "\n\n(Write it again. …)" with the correction lines, or empty when there is none.
std::string correction_text(const WriteProblems& problems, std::string_view request);

// The body without the sentences that hold an invented detail, unless that leaves fewer than
// half of its words.
std::string drop_invented_sentences(std::string_view body, const std::vector<std::string>& invented);

// The body without its placeholder sentences, unless that leaves fewer than half of its words.
std::string drop_placeholder_lines(std::string_view body);

}  // namespace vireth::command::write

// Model answers made into the answer card's plain form: section headings as one bold line, lines
// broken off in the middle of a sentence mended, and inline mathematics and a few LaTeX commands
// written as Unicode text. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vireth::text::ask {

std::string tidy_answer_markdown(std::string_view answer);

// Lone punctuation and single letters put back on the line they broke off; code blocks untouched.
std::string mend_broken_lines(std::string_view text);

// A line that is only bold text: trimmed, longer than four characters, "**" at both ends and
// none between.
bool is_bold_line(std::string_view line);

// "\frac{a}{b}" → "a/b", "\times" → "×", "^2" → "²", wrappers such as "\text{…}" dropped.
std::string latex_to_unicode(std::string_view text);

}  // namespace vireth::text::ask

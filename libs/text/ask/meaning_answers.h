// Answers about what a word means: the whole answer written from a dictionary entry, or a model
// answer given an examples section whose examples really use the term. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "text/ask/word_forms.h"

namespace vireth::text::ask {

// The bold definition, up to two other meanings and up to three examples; empty without a gloss.
std::string meaning_sections(const MeaningEntry& entry);

// The answer with its examples section replaced by at most three examples that use the term, from
// the entry's glosses when it has any, else from the answer's own examples.
std::string meaning_examples_section(std::string_view answer, const MeaningEntry& entry);

}  // namespace vireth::text::ask

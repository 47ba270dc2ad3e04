// Minimal form of the answer vetting's two tests on a Talk utterance: whether it asks about the
// assistant itself (names it or its maker), and whether a question is about the selected text.
// The answer-vetting rules will replace it in place. Pure functions; safe from any thread.
#pragma once

#include <string_view>

namespace vireth::vetting {

// The product's name (or a mishearing of it) as a word after any leading wake word, or a question
// about who made it.
bool mentions_product_or_maker(std::string_view text);

// A question that points at the selection ("this", "that", "it", "the highlighted text", …).
bool refers_to_selection(std::string_view question);

}  // namespace vireth::vetting

// The fact helpers of the settle step: the facts of a text (numbers, days, months and the like,
// in canonical form) and how often a phrase occurs. Pure functions.
#pragma once

#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace vireth::actions {

// Byte-wise ordered, without duplicates.
using FactSet = std::set<std::string>;

// Whether a canonical token form is a fact: it starts with an ASCII digit or is a day or month
// word ("may", "today", "tuesday", …).
bool is_fact(std::string_view form);

FactSet text_facts(std::string_view text);

// Occurrences of the canonical tokens `phrase` in the text's canonical token forms, overlapping
// ones included; 0 for an empty phrase.
std::size_t count_phrase(std::string_view text, std::span<const std::string> phrase);

}  // namespace vireth::actions

// Smallest form of the correction guard's fact rules: the protected facts of a phrase, which
// settle changes are final, and the dictation with its hesitation words taken out.
// Pure functions; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actions/settle_types.h"

namespace vireth::guard {

// The canonical forms of the phrase's fact tokens (numbers, days, months…), in order.
std::vector<std::string> fact_tokens(std::string_view phrase);

// The indices, in order, of the changes whose replacing value no later change takes back.
std::vector<std::size_t> find_dropped_fact(std::span<const actions::SettleChange> changes);

// The text without the hesitation words "um", "uh", "erm", "uhm", "umm", "hmm" and the commas and
// spaces that follow each.
std::string correction_source_facts(std::string_view text);

}  // namespace vireth::guard

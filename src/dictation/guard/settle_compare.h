// Value comparison and correction signs shared by the settle checks: whether two values are the
// same kind of thing, which later value restates an earlier one, which values must survive, the
// negation count, the first correction sign in a stretch, and first-letter case. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/guard/settle_types.h"

namespace vireth::guard {

// Same kind ("ord" read as "day") and agreeing units.
bool same_value_kind(const SettleValue& a, const SettleValue& b);
// `values` is the value list of `text`; i < values.size().
std::optional<std::size_t> find_restatement(std::string_view text, const std::vector<SettleValue>& values,
                                            std::size_t i);
bool value_must_survive(std::string_view text, const std::vector<SettleValue>& values, std::size_t i);
// Advances `cursor` through `values`; true at the first value whose text is `value_text` (the
// cursor then stands after it).
bool any_value_text(const std::vector<SettleValue>& values, std::size_t& cursor, std::string_view value_text);
std::size_t count_negations(std::string_view text);
// Where the earliest correction sign in bytes [start, end) begins, judged over the whole text.
std::optional<std::size_t> region_has_correction(std::string_view text, std::size_t start, std::size_t end);
std::string upper_first(std::string_view text);
std::string lower_first(std::string_view text);

}  // namespace vireth::guard

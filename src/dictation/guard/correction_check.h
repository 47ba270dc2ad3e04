// The correction guard's main check: the first spoken self-correction of a value or a name at or
// after a byte position ("meet at five, no, six" → "meet at six"), resolved by rule. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/guard/correction_tokens.h"
#include "dictation/guard/correction_values.h"

namespace vireth::guard {

// `text`: the whole input with the correction applied; `from`: the taken-back value as it
// stood; `to`: what replaced it; `resume_at`: where `to` begins in `text` (the next call's start).
struct SpokenCorrection {
  std::string text;
  std::string from;
  std::string to;
  std::size_t resume_at = 0;
};

std::optional<SpokenCorrection> correction_check(std::string_view text, std::size_t start);

// A capitalised name of one or two tokens starting at token `index`.
std::optional<ValueSpan> name_span_at(std::string_view text, const std::vector<CorrectionToken>& tokens,
                                      std::size_t index);
bool is_name_token(std::string_view text, const CorrectionToken& token);
bool correction_clause_break(std::string_view gap);
// The text that replaces the taken-back value `v` by `w`, keeping v's sign, unit or month when w
// is a bare number.
std::string replacement_text(std::string_view text, const std::vector<CorrectionToken>& tokens, const ValueSpan& v,
                             const ValueSpan& w);
// The first `count` texts of both lists are equal pairwise (callers compare lengths first).
bool token_lists_equal(std::span<const std::string> a, std::span<const std::string> b, std::size_t count);

}  // namespace vireth::guard

// The correction guard's text layer: its token rule, the canonical form of one token ("five",
// "5" and "05" compare equal), the fact tokens of a text, the removal of spoken fillers, and the
// last links of a list of settle changes. Pure functions over UTF-8 text; safe from any thread.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/guard/settle_types.h"

namespace vireth::guard {

// One token: its text lower-cased (’ read as '), and its byte span [start, end) in the source.
struct CorrectionToken {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const CorrectionToken&) const = default;
};

// Runs of letters and digits, joined across "'", "-" and ’ between two of them, and across ","
// or "." between two digits ("twenty-five", "1,000", "3.5").
std::vector<CorrectionToken> correction_tokens(std::string_view text);

// Number words and ordinals as digits, "21st" → "21", "1,000" → "1000", "5pm" → "5"; else the
// lower-cased token.
std::string normalise_token(std::string_view token);

// The 21 ordinal words, tens-hyphen-ordinal ("twenty-first"), and digits with a two-letter
// ordinal suffix ("3rd", also "1th").
bool is_ordinal_word(std::string_view word);

// The word starts with a digit, and what follows its leading digits is one of `suffixes`.
bool digits_with_suffix(std::string_view word, std::initializer_list<std::string_view> suffixes);

// The canonical forms of the tokens that carry what was said, without small words and units.
std::vector<std::string> fact_tokens(std::string_view text);

// The text without "um", "uh", "erm", "uhm", "umm" and "hmm" (with the commas and spaces after
// each); the input itself when nothing else would remain.
std::string strip_filler_words(std::string_view text);

// The changes, in order, whose `to` no later change takes as its `from` (by fact tokens).
std::vector<const SettleChange*> final_changes(std::span<const SettleChange> changes);

// The stop words of the fact-token rule (73), also the words that never count a value.
bool is_fact_stop_word(std::string_view word);

}  // namespace vireth::guard

// Stand-in until the correction guard's text layer lands with the AI-editing guards: its token
// rule and the canonical form of one token, the least that the settle step's fact helpers need.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::actions {

// One comparison token: its lower-cased text (’ read as ') and its byte span in the source.
struct CorrectionToken {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const CorrectionToken&) const = default;
};

// Runs of letters and digits, joined across "'", "-" and ’ between two of them, and across ","
// or "." between two digits ("twenty-five", "1,000", "3.5").
std::vector<CorrectionToken> correction_tokens(std::string_view text);

// The canonical form of a token: number words and ordinals as digits ("twenty" and "20" both
// give "20"), digits without grouping commas or leading zeros, "5pm" → "5"; else the token.
std::string extract_protected_facts(std::string_view token);

}  // namespace vireth::actions

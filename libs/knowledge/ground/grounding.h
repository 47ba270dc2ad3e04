// The grounding check of an answer given from pack passages: every proper name, number and month
// date of the answer that neither the passages nor the question support; and the two line and
// token helpers the supplied-text mentions share.
//
// Thread rules: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "knowledge/pack/ranking.h"

namespace vireth::knowledge {

struct NumberMention {
  std::string text;
  double value = 0;  // NaN for a time of day
  unsigned significant_digits = 1;
  bool exact = false;
  bool decade = false;
};

// Nothing when every item is grounded; otherwise the ungrounded names, numbers and months.
std::optional<std::vector<std::string>> find_ungrounded_items(std::string_view answer, const std::vector<PackPassage>& passages,
                                                              std::string_view question);
std::vector<NumberMention> extract_numbers(std::string_view text, bool evidence);
// (marker with its leading white space, item).
std::pair<std::string, std::string> split_list_marker(std::string_view line);
std::string token_core(std::string_view token);
// The lines of a text at line feeds, a carriage return before each dropped.
std::vector<std::string> answer_lines(std::string_view text);

}  // namespace vireth::knowledge

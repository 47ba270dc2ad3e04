// The checks under which a set of settle edits may change a dictation: every cut needs a visible
// reason, no value said once may be lost, no negation dropped, not too much removed. Pure.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/guard/settle_types.h"
#include "dictation/guard/settle_words.h"

namespace vireth::guard {

// The settled text, or the verdict of the first failing check: "overlap", "empty",
// "unexplained", "final_cut", "negation", "too_much", "region", "cue_cut", "abandoned_kept" or
// "value_lost". `regions` are the superseded stretches of the groups in play.
std::expected<std::string, const char*> check_settle_spans(std::string_view dictation,
                                                          const std::vector<SettleEdit>& edits,
                                                          const std::vector<ByteRange>& regions, bool strict);

// The word indices inside the cut range, split where a sentence break follows a word.
std::vector<std::vector<std::size_t>> cut_groups(std::string_view dictation, const std::vector<SettleWord>& words,
                                                 ByteRange cut);

}  // namespace vireth::guard

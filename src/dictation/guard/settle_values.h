// The values of a text as the settle detector lists them: the correction guard's values, the
// names said in mid-sentence, without those inside a take-back or a question to oneself. Pure.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/guard/settle_types.h"
#include "dictation/guard/settle_words.h"

namespace vireth::guard {

// A text with its words, phrase hits and values.
struct SettleText {
  std::string text;
  std::vector<SettleWord> words;
  std::vector<PhraseHit> hits;
  std::vector<SettleValue> values;
  // find_restatement for each value, filled on first use by restatements_of.
  mutable std::optional<std::vector<std::optional<std::size_t>>> restatements;
};

// find_restatement of every value of the analysed text, computed once per analysis.
const std::vector<std::optional<std::size_t>>& restatements_of(const SettleText& analysed);

// The analysis of a text. The settle checks look at the same dictation many times over, so the
// last few texts analysed on the calling thread are kept (a thread-local cache; no locking).
std::shared_ptr<const SettleText> analyse_settle_text(std::string_view text);

// Sorted by `start` (stable).
std::vector<SettleValue> settle_values(std::string_view text);
// `words` and `hits` must be those of `text`.
std::vector<SettleValue> collect_settle_values(std::string_view text, const std::vector<SettleWord>& words,
                                               const std::vector<PhraseHit>& hits);
bool is_name_word(std::string_view text, const std::vector<SettleWord>& words, std::size_t i);
// False for a sentence-opening ordinal followed directly by a comma ("First, we go").
bool keep_settle_value(std::string_view text, const SettleValue& value);
// Either is empty, or their first two characters agree ("km" and "kms" agree; "kg" and "kilos" do not).
bool units_agree(std::string_view a, std::string_view b);

}  // namespace vireth::guard

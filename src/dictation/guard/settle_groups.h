// The candidate groups of a settle answer: the model's changes located in the dictation with the
// stretches the speaker abandoned, its removals, and the signs the dictation carries itself
// (restated values, restarted sentences, questions to oneself). Pure functions.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "dictation/guard/settle_types.h"
#include "dictation/guard/settle_words.h"

namespace vireth::guard {

// In order: changes, removals, restated values, sentence restarts, questions to oneself.
std::vector<SettleGroup> build_settle_groups(std::string_view text, const SettleReply& reply);

// The character at / ending at the byte offset is a letter or digit (false at the text's edge).
bool word_char_at(std::string_view text, std::size_t offset);
bool word_char_before(std::string_view text, std::size_t offset);
// Word 0 and every word whose gap holds a sentence break.
std::vector<std::size_t> sentence_starts(std::string_view text, const std::vector<SettleWord>& words);

// One reported change located as a self-correction: options (replace, cut, restart) and the
// superseded stretches; none when it cannot be located as one.
std::optional<SettleGroup> change_region(std::string_view text, std::string_view from, std::string_view to);
std::vector<ByteRange> find_phrase_occurrences(std::string_view text, std::string_view phrase);
// From the start of the sentence holding byte a to the start of the sentence holding byte b,
// when the second begins like the first.
std::optional<ByteRange> restart_span(std::string_view text, std::size_t a, std::size_t b);
bool same_kind_restatement(const std::vector<SettleWord>& words, const std::vector<SettleValue>& values,
                           ByteRange candidate, ByteRange current);
bool sentence_break_before(std::string_view text, const std::vector<SettleWord>& words, std::size_t i);
bool all_fillers(const std::vector<SettleWord>& words);
bool tail_matches(const std::vector<SettleWord>& tail, const std::vector<SettleWord>& later);
bool name_value_at(const std::vector<SettleValue>& values, std::size_t offset);

}  // namespace vireth::guard

// The settle cue count: whether a dictation shows any sign of a self-correction (phrase hits that
// pass their kind's rule, questions to oneself, restarted sentences, values said twice with a
// hesitation between), and the small predicates the other settle checks share. Pure.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "dictation/guard/settle_types.h"
#include "dictation/guard/settle_words.h"

namespace vireth::guard {

std::size_t count_settle_cues(std::string_view text);

// Word i exists, its gap has no clause break and it is a linking word ("to", "the", "with"…).
bool continues_sentence(std::string_view text, const std::vector<SettleWord>& words, std::size_t i);
// The hit starting at word i is reported, quoted or grammatically bound speech.
bool in_reported_speech(std::string_view text, const std::vector<SettleWord>& words, std::size_t i);
// No listener word, some saying word and some self word.
bool is_self_question(std::span<const SettleWord> words);
bool is_restart_cue(const SettleWord& word);
// The weak cue on words [first, end) stands at a clause break and a replacement follows it.
bool weak_cue_replaces(std::string_view text, const std::vector<SettleWord>& words,
                       const std::vector<SettleValue>& values, std::size_t first, std::size_t end);
bool has_clause_break(std::string_view piece);
bool is_content_word(std::string_view folded);
// Every word of the piece lies in a phrase hit of the piece or is a cue word; true without words.
bool is_only_cues(std::string_view piece);
// For each hit: skipped as reported speech, itself or as part of the report just before it (a
// hit at most one word after a skipped one).
std::vector<bool> reported_hits(std::string_view text, const std::vector<SettleWord>& words,
                                const std::vector<PhraseHit>& hits);
// The rest of a text after a question hit ends with "?" and, without its closing marks and
// quotes, holds no sentence break: the hit sits in the last sentence, a question to the reader.
bool in_last_question(std::string_view rest);
// "um", "uh", "er", "erm", "hmm" (bare forms).
bool is_hesitation(std::string_view bare);
// The gap after word i (up to the next word or the text's end) holds "?".
bool question_after(std::string_view text, const std::vector<SettleWord>& words, std::size_t i);
// Five words or fewer, or at least 12 % common English and Pidgin words.
bool reads_as_english(const std::vector<SettleWord>& words);
// A weak cue that replaces, or a question or take-back that neither links on nor is reported.
bool hit_is_active(std::string_view text, const std::vector<SettleWord>& words, const std::vector<SettleValue>& values,
                   const PhraseHit& hit);

// Words [first, last] (inclusive); a sentence ends at a word whose following gap holds a
// sentence break, and the last sentence at the last word.
struct Sentence {
  std::size_t first = 0;
  std::size_t last = 0;
};
std::vector<Sentence> sentences_of(std::string_view text, const std::vector<SettleWord>& words);

}  // namespace vireth::guard

// Smallest form of the settle rules of the AI-editing guards: the settle cues of a dictation, the
// rule that settles one spoken self-correction of a value ("at five, no, at six" → "at six"),
// and the checks under which an editor's settle answer may change the dictation.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/settle_types.h"

namespace vireth::guard {

// The lower-cased comparison tokens of a phrase ("I mean" → "i", "mean").
std::vector<std::string> correction_tokens_of(std::string_view phrase);

// The number of settle cues: correction marker phrases ("no", "I mean", "sorry", "actually", …)
// and hesitation words that introduce talk to oneself ("hmm", "let me think").
std::size_t settle_resolve(std::string_view text);

struct CorrectionFound {
  std::string text;        // the whole text with the correction settled
  std::string from;        // the taken-back words, marker included, as they stood
  std::string to;          // the words that replaced them
  std::size_t next = 0;    // byte position in `text` to continue from
};

// The next self-correction starting at or after byte `position`: a value (number, day, month),
// a marker, and another value within three words, optionally both led by the same word ("at five,
// no, at six"). Nothing when there is none.
std::optional<CorrectionFound> correction_check(std::string_view text, std::size_t position);

// Applies the answer under the checks. Refusal reasons: "unexplained" (a phrase not in the text),
// "overlap" (two phrases share words), "negation" (a change drops a negation), "value_lost" (a value
// that was not taken back is gone), "too_much" (less than half the words kept; in strict mode less
// than four fifths, and no removals at all), "empty" (nothing left).
std::expected<std::string, std::string> settle_phrase_spans(std::string_view text, const actions::SettleReply& reply,
                                                            bool strict);

}  // namespace vireth::guard

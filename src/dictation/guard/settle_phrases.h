// The settle detector's phrase bank and its lookup index: the built-in phrasings of questions to
// oneself, take-backs and weak cues, parsed once per process and shared read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vireth::guard {

// The bank as it is compiled in (482 lines).
extern const std::string_view kSettlePhraseBankText;

enum class PhraseKind : std::uint8_t { Question, TakeBack, WeakCue };

// `words` in their bare form: lower case, apostrophes removed ("what's" → "whats").
struct Phrase {
  std::vector<std::string> words;
  PhraseKind kind = PhraseKind::Question;
};

// The phrases of a bank text in file order; comment, blank and malformed lines are skipped.
std::vector<Phrase> parse_phrase_bank(std::string_view text);

// The built-in bank, built on first use; never freed.
const std::vector<Phrase>& phrase_bank();

using PhraseIndex = std::unordered_map<std::string, std::vector<std::size_t>>;

// First and second word of each phrase → ascending positions in phrase_bank(), each listed once.
const PhraseIndex& phrase_index();

}  // namespace vireth::guard

// Turning placed pieces into one text: each piece's kept words, the capital and the carried
// sentence ending at every seam, the dropout re-decode repair, and the settling of the whole
// text's sentence marks. Also the kept words' times for the name re-check and the counts of
// what the joins changed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transcription/name_check/piece_check.h"
#include "transcription/stitcher/word_times.h"

namespace vireth::stitcher {

// The stitcher's log target.
inline constexpr std::string_view kLogTarget = "vireth_app_lib::stitcher";
// A run at least this long marks a dropout.
inline constexpr std::uint64_t kDropoutRun = 25;

enum class SeamCase : std::uint8_t { Keep, Lower, Upper };

// The piece text from its first kept word to its end word.
std::string_view kept_text(const OrderedPiece& piece);
// Word i's bytes up to the next word, trailing white space removed; nothing without words.
std::optional<std::string_view> word_span(const OrderedPiece& piece, std::size_t i);

std::optional<std::string> carried_ending(std::span<const OrderedPiece> pieces, std::size_t j);
SeamCase seam_capital(std::span<const OrderedPiece> pieces, std::size_t j);
std::string join_kept_text(std::span<const OrderedPiece> pieces);

struct RedecodeOutcome {
  std::vector<OrderedPiece> pieces;
  std::uint64_t endings = 0;
  std::uint64_t capitals = 0;
};
RedecodeOutcome apply_redecodes(const StitchState& state);

std::vector<std::uint64_t> unmarked_run_lengths(const OrderedPiece& piece);
void replace_word_span(OrderedPiece& piece, std::size_t i, std::string_view new_text);

// The joined text with sentence marks settled (without a final full stop).
std::string join_with_sentence_marks(const StitchState& state);

using TimedKey = name_check::TimedKeyRef;
std::optional<std::vector<TimedKey>> kept_word_times(std::span<const OrderedPiece> pieces);

// Trimmed non-empty texts joined with one blank.
std::string join_nonempty(std::span<const std::string> texts);

struct JoinCounts {
  std::uint64_t endings = 0;   // seams with a carried ending
  std::uint64_t capitals = 0;  // seams whose first letter is changed
};
JoinCounts join_counts(std::span<const OrderedPiece> pieces);

}  // namespace vireth::stitcher

// Checking a decoded piece's word times against its text, placing the words on the recording's
// time axis, and deciding the seam between the earlier and the later piece from the words both
// heard in their overlap. The seam kinds and their log texts live here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transcription/name_check/decoded.h"

namespace vireth::stitcher {

struct OrderedWord {
  std::string key;  // word_key of the word
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::uint64_t byte_pos = 0;  // where the word's text begins in the piece text
};

struct OrderedPiece {
  std::optional<std::uint64_t> end;  // when set, the piece keeps the words before it
  std::string text;
  std::optional<std::vector<OrderedWord>> words;  // absent: no usable word times
  std::uint64_t start = 0;                        // first kept word

  std::size_t word_count() const { return words ? words->size() : 0; }
  // The kept words are [kept_begin(), kept_end()).
  std::size_t kept_begin() const;
  std::size_t kept_end() const;
};

struct StitchState {
  std::vector<OrderedPiece> pieces;
  std::vector<std::optional<OrderedPiece>> redecodes;  // one slot per piece
};

enum class SeamKind : std::uint8_t {
  FirstSegment = 0,
  TwoWordGap = 1,
  OneWordFromLater = 2,
  OneWordFromEarlier = 3,
  NoWordsInOverlap = 4,
  NoAnchor = 5,
  OneWordRenderedTwice = 6,
  NoOverlap = 7,
};
// Value 8 names "no piece" in the windowed summary.
inline constexpr std::uint8_t kNoPieceRule = 8;
// The log text of a stitch rule value 0–8.
std::string_view seam_kind_text(std::uint8_t rule);
inline std::string_view seam_kind_text(SeamKind kind) { return seam_kind_text(static_cast<std::uint8_t>(kind)); }

inline constexpr std::string_view kNoWordTimesNote = "the model returned no word times";
inline constexpr std::string_view kMismatchNote = "its word times did not match its text";

struct SeamOutcome {
  SeamKind kind = SeamKind::FirstSegment;
  std::optional<std::string> note;
};

struct AnchorCandidate {
  std::int64_t score = 0;
  std::uint64_t cut = 0;
  std::uint64_t from = 0;
  SeamKind kind = SeamKind::TwoWordGap;
};

inline constexpr std::int64_t kSameWordMs = 450;

// The words found in order in `text`, timed from `origin_ms`; nothing when one is missing.
std::optional<std::vector<OrderedWord>> align_word_times(std::string_view text, std::span<const DecodedWord> words,
                                                         std::int64_t origin_ms);

// Appends the decoded piece (and an empty re-decode slot) and settles its seam with the last
// piece held. a: start of the decoded audio, b: end of the overlap, both in recording ms.
SeamOutcome check_word_times(StitchState& state, const Decoded& decoded, std::int64_t a, std::int64_t b);

bool words_sound_alike(std::string_view x, std::string_view y);
bool same_timed_word(const OrderedWord& x, const OrderedWord& y);

}  // namespace vireth::stitcher

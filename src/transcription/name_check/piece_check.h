// The name re-check of each decoded piece and the application of the collected fixes to the
// joined transcript at the words whose times and keys still match.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "transcription/name_check/name_run.h"
#include "transcription/name_check/decoded.h"

namespace vireth::name_check {

struct TimedKeyRef {
  std::int64_t start_ms = 0;
  std::string key;
  bool operator==(const TimedKeyRef&) const = default;
};

struct NameFix {
  std::vector<TimedKeyRef> words;
  std::vector<std::string> heard_words;
  std::string text;
  float margin = 0;
};

struct NameCheckState {
  std::vector<NameFix> fixes;
  std::uint64_t suspicious_words = 0;
  std::uint64_t rechecked_words = 0;
  double ms_while_recording = 0;
  double ms_after_stop = 0;
  std::uint64_t skipped_for_budget = 0;
  std::uint64_t cut_short = 0;
  double decode_ms_after_stop = 0;
  bool timing = false;
};

// What the owner of a piece tells the re-check about it.
struct PieceInfo {
  std::uint64_t offset = 0;       // samples placed before the piece's new samples
  std::uint64_t new_samples = 0;
  std::uint64_t carry_used = 0;
  bool timing = false;
  bool guard_triggered = false;                  // the owner's speed guard has given orders
  std::optional<double> recording_elapsed_s;     // from the recording's start, less pauses
};

// The budget of one piece in ms, or nothing when it is skipped.
std::optional<double> piece_budget_ms(const NameCheckState& state, const PieceInfo& piece);

// Takes this thread's capture and re-checks the piece (no capture: nothing happens).
void name_check_piece(NameCheckState& state, const stitcher::Decoded& result, const PieceInfo& piece);

void collect_name_fixes(NameCheckState& state, const NameCheckOutcome& outcome,
                        std::span<const stitcher::DecodedWord> words, std::int64_t offset_ms, bool timing);

// The text with the fixes applied where the joined words still match, and the count applied.
std::pair<std::string, std::uint64_t> name_check_text(std::string_view text,
                                                      const std::optional<std::vector<TimedKeyRef>>& joined,
                                                      std::span<const NameFix> fixes);

// Logs the summary line at info.
void log_name_check_summary(std::string_view target, const NameCheckState& state, std::uint64_t applied);

}  // namespace vireth::name_check

// The core of the name re-check of one utterance: the places worth a second look and their
// candidate names (from the capture), the acoustic scoring of the candidates within a time
// budget, and the choice of at most one name per place.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transcription/name_check/capture.h"
#include "transcription/name_check/decoded.h"

namespace vireth::name_check {

struct ScorePair {
  float acoustic = -std::numeric_limits<float>::infinity();
  float prior = 0;
  float value() const { return acoustic - 0.5f * prior; }
};

struct NameCandidate {
  std::string text;
  std::vector<std::int32_t> tokens;
};

enum class SiteKind : std::uint8_t { Single, WithPrevious, WithNext, PartialName, WholeName };

struct CheckSite {
  std::string span_text;
  std::vector<std::int32_t> left_tokens, heard_tokens, right_tokens, neighbour_tokens;
  std::vector<NameCandidate> candidates;
  std::vector<ScorePair> candidate_scores;
  std::vector<std::pair<bool, ScorePair>> alternative_scores;
  bool scored = false;
  ScorePair heard_score;
  std::size_t first_word = 0, last_word = 0;
  std::uint64_t key = 0;
  SiteKind kind = SiteKind::Single;
  std::int32_t context_token = 0;
  std::int32_t frame_lo = 0, frame_hi = 0;
};

inline constexpr std::uint64_t kPartialKeyBase = std::uint64_t{1} << 40;
inline constexpr std::uint64_t kWholeKeyBase = std::uint64_t{1} << 41;

struct NameDecision {
  std::string text;
  std::vector<std::string> heard_words;
  std::uint64_t first_word = 0, last_word = 0;
  float margin = 0;
};

struct NameCheckOutcome {
  std::vector<NameDecision> decisions;
  std::uint64_t suspicious_words = 0;
  std::uint64_t rechecked_words = 0;
  double elapsed_ms = 0;
  bool cut_short = false;
};

struct CheckSites {
  std::vector<CheckSite> sites;
  std::vector<std::pair<std::size_t, std::size_t>> ranks;  // (suspect word, rank)
};

// A copy of `name` whose first letter is upper-cased when `heard` starts with a capital and the
// name with a small letter.
std::string match_first_capital(std::string_view name, std::string_view heard);
// The token ids of a text for the capture's model, cached process-wide per model; tries the
// text, its ASCII fold and the fold with hyphens as blanks.
std::optional<std::vector<std::int32_t>> cached_encode(const Scorer& scorer, std::string_view text);

// Builds the sites of a capture whose words agree with the piece's words; none otherwise. A
// capture whose indices point outside its lists gives no sites.
CheckSites build_check_sites(const HookCapture& capture, std::span<const stitcher::DecodedWord> words);

// Work units of a batch: distinct token prefixes (root included) × (frames + 1).
double estimate_scoring_cost(std::int32_t first_frame, std::int32_t last_frame,
                             std::span<const std::vector<std::int32_t>> alternatives);
double scoring_rate();
void record_scoring_rate(std::int64_t work_units, double elapsed_us);
// Test use: puts the scoring rate back to its start value.
void reset_scoring_rate();

struct Replacement {
  std::size_t index = 0;  // into the site's candidates
  float margin = 0;
};
// The acceptance rule for one scored site.
std::optional<Replacement> decide_replacement(const CheckSite& site);

// Whether site a is scored before site b: partial names first, then single words, then two-word
// spans, then whole names; within a class by the rank of the suspect word (sites without one
// last), then by index.
bool scoring_order(std::span<const CheckSite> sites, const std::map<std::uint64_t, std::size_t>& ranks, std::size_t a, std::size_t b);

// The whole re-check of one utterance; consumes the capture.
NameCheckOutcome name_check_run(std::unique_ptr<HookCapture> capture, std::span<const stitcher::DecodedWord> words,
                                double budget_ms);

}  // namespace vireth::name_check

// The learning decision: each new reading of a watched dictation after a user edit is compared
// with the session's baseline, the word fixes it teaches are stored (and the ones the user undid
// taken back), the dictation is marked checked and edited, newly learned fixes are announced and
// one log line says what was decided.
//
// Thread rules: a LearnCheckState is shared between the pending check and any decision in
// progress; its own lock serialises the decisions of one dictation. No other lock is taken here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "learn/outcomes.h"
#include "learn/word_fixes.h"

namespace vireth::learn {

// Read counters of one check.
struct SharedReadStats {
  std::atomic<std::uint64_t> reads{0};
  std::atomic<std::uint64_t> units{0};
  std::atomic<std::uint64_t> max_units{0};
  std::atomic<std::uint64_t> micros{0};
};
// "reads {}, max {} units per read, {:.1} ms"
std::string read_summary(const SharedReadStats& stats);

struct LearnCheckState {
  LearnCheckState(std::string baseline_text, std::shared_ptr<LearnHost> learn_host, std::uint64_t session_token)
      : baseline(std::move(baseline_text)), host(std::move(learn_host)), token(session_token) {}

  std::mutex mutex;
  std::string baseline;
  std::vector<StoredFix> stored;
  std::optional<std::string> last_text;
  std::shared_ptr<SharedReadStats> stats = std::make_shared<SharedReadStats>();
  std::shared_ptr<LearnHost> host;
  std::uint64_t token = 0;  // the learn session; the host finds the dictation's history entry by it
  std::uint32_t last_learnable = 0;
  std::optional<bool> edited;
};

// `text` is none when the last reading of the field failed.
void decide_learned_fix(LearnCheckState& state, const std::optional<std::string>& text, bool final);

// A change the user did not make (no key press or click since the last reading): the text
// becomes the baseline and the last text, the stored list is forgotten (nothing is taken back).
// A text equal to the baseline changes nothing.
void take_as_apps_own(LearnCheckState& state, const std::string& text);

}  // namespace vireth::learn

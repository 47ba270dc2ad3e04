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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "learning/learn/outcomes.h"
#include "learning/learn/word_fixes.h"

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
  // The learn session; the host finds the dictation's history entry by it. The application gives
  // each session its entry's id as the token, and the proof records are kept under it.
  std::uint64_t token = 0;
  std::uint32_t last_learnable = 0;
  std::optional<bool> edited;
};

// The learning self-test's trace of what the learner did with each dictation, kept only while the
// observation is on (start_learn_trace): one record per dictation number (the session's token), at
// most 128 with the oldest dropped, behind their own lock. A change that fails under the lock
// leaves the trace broken: it keeps and answers nothing until the observation is stopped.
struct LearnTrace {
  std::uint64_t dictation = 0;
  std::vector<StoredFix> decisions;  // the learned (heard, written) pairs and what storing each did
  std::uint32_t proof_lines = 0;     // times learned fixes were announced
  std::uint8_t watch = 2;            // 2 undecided, 1 watched (the inserted text was found), 0 not watched
  std::uint8_t edit = 2;             // 2 undecided; else bit 0 set when the user's edit changed the words
};
inline constexpr std::size_t kLearnTraceLimit = 128;
// Switches the observation on (release ordering; the learner reads it with acquire).
void start_learn_trace();
// Switches it off and empties the list.
void stop_learn_trace();
bool learn_trace_on();
// Changes the dictation's record (appended when missing); nothing while the observation is off.
void update_learn_trace(std::uint64_t dictation, const std::function<void(LearnTrace&)>& change);
// A copy of the dictation's record; none when there is none or the trace is broken.
std::optional<LearnTrace> find_learn_trace(std::uint64_t dictation);
// How many records are kept (0 when broken).
std::size_t learn_trace_count();
bool learn_trace_broken();

// The learner's latest insertion: the dictation whose inserted text a field watch last started on.
void note_latest_insertion(std::uint64_t dictation);
// Whether there is one, and its dictation number (0 when there is none).
std::pair<bool, std::uint64_t> latest_insertion_id();

// `text` is none when the last reading of the field failed.
void decide_learned_fix(LearnCheckState& state, const std::optional<std::string>& text, bool final);

// A change the user did not make (no key press or click since the last reading): the text
// becomes the baseline and the last text, the stored list is forgotten (nothing is taken back).
// A text equal to the baseline changes nothing.
void take_as_apps_own(LearnCheckState& state, const std::string& text);

}  // namespace vireth::learn
